// The address book this platform has: Thunderbird's personal address book,
// "abook.sqlite" of the profile the Thunderbird reader picks
// (FindMozProfile), read from a copy in the temporary folder
// (TMozSqliteCopy), never opened in the profile.
//
// The file's tables: properties(card, name, value), one row per property of
// a card (its UID in "card"); lists(uid, name, nickName, description), the
// mailing lists; list_cards(list, card), their members. Cards of
// Thunderbird 102 and later keep the whole card as a vCard in the property
// "_vCard" (company, phones, addresses and web pages are only there; a few
// properties such as DisplayName and PrimaryEmail are kept beside it);
// older cards have only the plain properties (DisplayName, FirstName,
// LastName, PrimaryEmail, Company, WorkPhone, HomePhone, CellularNumber,
// WorkAddress, WorkAddress2, WorkCity, WorkState, WorkCountry, the same of
// Home, WebPage1 the work page, WebPage2 the home page). A field is taken
// from the vCard when it has it, else from the plain properties.
//
// MozAddressBookLibrary gives the address book through the WAB interface
// (platform/wab.h), so TMyWAB reads it as it reads any address book: the
// whole file is read when WABOpen opens it (and the copy deleted); the
// contents table lists the cards as mail users, in the order they were
// added, then the mailing lists as distribution lists. A card's entry id is
// the personal address book's id followed by the card's UID. A file that
// is not there is "not found"; a file that cannot be read at all is
// "corrupt data"; a file damaged further in gives the cards read before the
// damage and then a failing query.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/wab.h"

struct TMyContact;

struct TMozAbookCard {
  std::string Uid;
  std::vector<std::pair<std::string, std::string>> Properties;  // name, value in file order
};

struct TMozAbookList {
  std::string Uid, Name, NickName, Description;
};

enum class TMozAbookRead { Absent, Complete, Damaged };

// Reads File through a copy named Copy. Error says what failed when the
// result is Damaged; Cards and Lists hold what was read before.
TMozAbookRead ReadMozAbook(const std::string& File, const std::string& Copy,
                           std::vector<TMozAbookCard>& Cards, std::vector<TMozAbookList>& Lists,
                           std::string& Error);

// The 11 fields of a card (EntryId: its UID in hexadecimal).
void MozCardToContact(const TMozAbookCard& Card, TMyContact& Contact);

// The abook.sqlite of Thunderbird's default profile, or empty when there is
// no profile.
std::string MozDefaultAbookFile();

// The address book above. An empty file name of WABOpen opens the default
// profile's; a given one is read as an abook.sqlite. TempDir: where the
// copy is made (the name CopyName in it).
std::shared_ptr<platform::wab::WabLibrary> MozAddressBookLibrary(std::string TempDir,
                                                                 std::string CopyName);
