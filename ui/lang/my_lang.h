// The language table applied to the forms: every form is relabelled from a
// table with one section per form ("[Form1]") and one line per string
// property: FormName.ComponentName.Property=Value, or FormName.Property=Value
// for the form itself ("~~" in a value is a line break). Components are found
// by object name; the table's property names map to Qt properties by one
// explicit table (caption, hint, text); any other name is skipped. The
// built-in English table is the resource ":/lang/eng.txt"; when LanguageText
// is empty, eng.txt in the install folder is read instead.
#pragma once

#include <QString>

class QIODevice;
class QObject;
class QWidget;

// One parsed line of a section.
struct TLanguageLine {
  QString FormName;
  QString ComponentName;  // empty for an entry of the form itself
  QString Property;
  QString Value;
  bool FormLevel = false;
};

class TMyLang {
 public:
  // Reads the table from Stream when one is given, else from FileName, and
  // applies the section named by Form's object name. Nothing happens when
  // neither is given.
  void ApplyToForm(QWidget* Form, const QString& FileName, QIODevice* Stream);

  // Splits Line: key before the first "=", value after it with "~~" made a
  // line break (CR LF); the key's form name before its first ".", then the
  // component and the property, or only the property (form-level). False
  // when the line has no "=" or no ".".
  static bool ParseLanguageLine(const QString& Line, TLanguageLine& Out);

  // Sets the table property Property of Component to Value through the
  // mapping table; a speed button's caption is refitted first. False when
  // the property has no mapping for that kind of component.
  static bool SetLanguageProperty(QWidget* Form, QObject* Component, const QString& Property,
                                  const QString& Value);

  // For a TSpeedButton's caption whose Tag is not 1: the new width scales
  // the caption part of the button by the new caption's width over the old
  // one's (both measured with Form's font) and adds glyph, spacing, margins
  // and 3 pixels. A button whose old caption has no width keeps its
  // designed width.
  static void FitSpeedButtonCaption(QWidget* Form, QObject* Component, const QString& Property,
                                    const QString& NewCaption);

  // The component of Form named Name (letter case ignored): the form itself
  // excluded, widgets, actions and menus below it included; nullptr when
  // absent.
  static QObject* FindComponent(QWidget* Form, const QString& Name);
};

// The table text applied by SetFormLanguage; the program sets it to the
// built-in table at start-up.
QString& LanguageText();
// The built-in English table (the resource's text).
QString BuiltInLanguageTable();
// The folder eng.txt is read from: the install folder, unless set here (an
// empty Dir goes back to the install folder).
QString LanguageProgramDir();
void SetLanguageProgramDir(const QString& Dir);

// Applies LanguageText to Form, or the file LanguageProgramDir() + "eng.txt"
// when LanguageText is empty.
void SetFormLanguage(QWidget* Form);
