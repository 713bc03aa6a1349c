// The crawler's mail readers: the program's own reader of each mail client
// (Outlook, Outlook Express, Thunderbird, The Bat!), set in the mail
// multiplexer TMail (readers/mail/mail.h) as the factory of its source; this
// is the one place that names them. TMail makes a reader only for the clients whose format is
// enabled when the mail source starts.
#pragma once

// Sets the readers' factories in TMail (once per process; later calls do
// nothing). A factory registered with TMail::RegisterReader still stands in
// for the program's own.
void RegisterMailReaders();
