/*
 * Relabels a form from a text table. SetFormLanguage picks the source, the shared LanguageText or
 * a file, and ApplyToForm reads the form's section through TQuickIni. Each line is parsed, its
 * target looked up by object name, and the value written by SetLanguageProperty, which chooses the
 * Qt property from kPropertyRows. Lines that do not parse, or name an absent component or unmapped
 * property, are skipped without a report.
 */
#include "ui/lang/my_lang.h"

#include <QAbstractButton>
#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWidget>

#include <cmath>
#include <optional>

#include "platform/program_dir.h"
#include "ui/lang/quick_ini.h"
#include "ui/lang/speed_button.h"

namespace {

// A page of a tab widget: its caption is the tab's text.
QTabWidget* TabOwner(QObject* Component) {
  // QTabWidget keeps its pages in an inner QStackedWidget, so the tab widget is the page's
  // grandparent. The indexOf test rules out widgets that are not pages of it.
  auto* page = qobject_cast<QWidget*>(Component);
  if (!page) return nullptr;
  auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget());
  if (!stack) return nullptr;
  auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget());
  if (!tabs || tabs->indexOf(page) < 0) return nullptr;
  return tabs;
}

// A QMenu is a popup and so a window to Qt; it is excluded here so that its caption reaches the
// "title" row.
bool IsWindow(QObject* O) {
  auto* w = qobject_cast<QWidget*>(O);
  return w && w->isWindow() && !qobject_cast<QMenu*>(w);
}

template <class T>
bool Is(QObject* O) {
  return qobject_cast<T*>(O) != nullptr;
}

// The table's property names and the Qt property each sets, by the kind of
// component (the first row that fits wins). Every Qt property named here is
// a declared property of its class; nothing else is ever set.
struct TPropertyRow {
  const char* TableName;
  bool (*Fits)(QObject*);
  const char* QtName;
};

// Order matters: the window row stands first, so a top-level widget gets its caption as window
// title whatever its class. "Caption" on a child push button passes over the window, group box and
// menu rows and sets "text".
const TPropertyRow kPropertyRows[] = {
    {"caption", IsWindow, "windowTitle"},
    {"caption", Is<QGroupBox>, "title"},
    {"caption", Is<QMenu>, "title"},
    {"caption", Is<QAbstractButton>, "text"},
    {"caption", Is<QLabel>, "text"},
    {"caption", Is<QAction>, "text"},
    {"hint", Is<QWidget>, "toolTip"},
    {"hint", Is<QAction>, "toolTip"},
    {"text", Is<QComboBox>, "currentText"},
    {"text", Is<QLineEdit>, "text"},
    {"text", Is<QPlainTextEdit>, "plainText"},
    {"text", Is<QAbstractButton>, "text"},
    {"text", Is<QLabel>, "text"},
};

// Sets a declared, writable property; never creates a dynamic one.
bool SetDeclared(QObject* Component, const char* QtName, const QString& Value) {
  const QMetaObject* meta = Component->metaObject();
  const int index = meta->indexOfProperty(QtName);
  if (index < 0) return false;
  const QMetaProperty prop = meta->property(index);
  // Refuses read-only properties and those of a type other than QString, so no conversion is
  // attempted.
  if (!prop.isWritable() || prop.metaType().id() != QMetaType::QString) return false;
  return prop.write(Component, Value);
}

// Without a value the install folder applies.
std::optional<QString>& ProgramDirOverride() {
  static std::optional<QString> dir;
  return dir;
}

}  // namespace

// "Form1.Button1.Caption=Save~~all" gives Form1, Button1, Caption and "Save", a line break, "all";
// "Form1.Caption=Main" has no second dot and is form-level. On false, Out may be partly filled.
bool TMyLang::ParseLanguageLine(const QString& Line, TLanguageLine& Out) {
  Out = TLanguageLine{};
  const qsizetype eq = Line.indexOf(u'=');
  if (eq < 0) return false;
  // Dots are sought only in the key, so a value may hold both "." and "=".
  const QString key = Line.left(eq);
  Out.Value = Line.mid(eq + 1);
  Out.Value.replace(QStringLiteral("~~"), QStringLiteral("\n"));
  const qsizetype dot = key.indexOf(u'.');
  if (dot < 0) return false;
  Out.FormName = key.left(dot);
  const QString rest = key.mid(dot + 1);
  const qsizetype dot2 = rest.indexOf(u'.');
  if (dot2 < 0) {
    Out.Property = rest;
    Out.FormLevel = true;
  } else {
    Out.ComponentName = rest.left(dot2);
    Out.Property = rest.mid(dot2 + 1);
  }
  return !Out.Property.isEmpty();
}

QObject* TMyLang::FindComponent(QWidget* Form, const QString& Name) {
  // An empty name must not match, or it would pick the first child without an object name.
  if (!Form || Name.isEmpty()) return nullptr;
  const QList<QObject*> all = Form->findChildren<QObject*>();
  // When several components share a name, the first one found wins.
  for (QObject* o : all)
    if (o->objectName().compare(Name, Qt::CaseInsensitive) == 0) return o;
  return nullptr;
}

void TMyLang::FitSpeedButtonCaption(QWidget* Form, QObject* Component, const QString& Property,
                                    const QString& NewCaption) {
  auto* button = qobject_cast<TSpeedButton*>(Component);
  if (!button || Property.compare(QLatin1String("Caption"), Qt::CaseInsensitive) != 0) return;
  if (button->Tag() == 1) return;
  const QFontMetrics fm((Form ? Form : static_cast<QWidget*>(button))->font());
  const int old_width = fm.horizontalAdvance(button->text());
  // A button without a caption to measure keeps its designed width.
  if (old_width <= 0) return;
  const int new_width = fm.horizontalAdvance(NewCaption);
  // The frame does not scale with the text. With a frame of 28, a button 70 wide and captions
  // growing from 40 to 60, the caption part 42 becomes 63 and the new width 63 + 28 + 3 = 94.
  const int frame = button->GlyphWidth() + button->Spacing() + 2 * button->Margin();
  const double scaled =
      static_cast<double>(new_width) / old_width * static_cast<double>(button->width() - frame);
  const int width = static_cast<int>(std::trunc(scaled)) + frame + 3;
  // Equal limits mean a fixed width, which would hold back a plain resize, so the limits are moved
  // instead.
  if (button->minimumWidth() == button->maximumWidth())
    button->setFixedWidth(width);
  else
    button->resize(width, button->height());
}

bool TMyLang::SetLanguageProperty(QWidget* Form, QObject* Component, const QString& Property,
                                  const QString& Value) {
  if (!Component) return false;
  if (Property.compare(QLatin1String("caption"), Qt::CaseInsensitive) == 0) {
    // Tab pages go before the table, since their caption belongs to the tab widget and not to a
    // property of the page.
    if (QTabWidget* tabs = TabOwner(Component)) {
      tabs->setTabText(tabs->indexOf(static_cast<QWidget*>(Component)), Value);
      return true;
    }
  }
  for (const TPropertyRow& row : kPropertyRows) {
    if (Property.compare(QLatin1String(row.TableName), Qt::CaseInsensitive) != 0) continue;
    if (!row.Fits(Component)) continue;
    // Must run before the write below, because it measures the old caption still on the button.
    FitSpeedButtonCaption(Form, Component, Property, Value);
    return SetDeclared(Component, row.QtName, Value);
  }
  return false;
}

void TMyLang::ApplyToForm(QWidget* Form, const QString& FileName, QIODevice* Stream) {
  if (!Form || (FileName.isEmpty() && !Stream)) return;
  // The stream, when given, is the table; otherwise the file.
  const TQuickIni ini(Stream ? QString() : FileName, Stream);
  const QString form_name = Form->objectName();
  QStringList section;
  ini.ReadSection(form_name, &section);
  for (const QString& line : section) {
    TLanguageLine entry;
    if (!ParseLanguageLine(line, entry)) continue;
    // This comparison heeds letter case although the section lookup does not: "[FORM1]" is found
    // for Form1, but its lines must begin with "Form1." exactly.
    if (entry.FormName != form_name) continue;
    QObject* target = entry.FormLevel ? Form : FindComponent(Form, entry.ComponentName);
    if (target) SetLanguageProperty(Form, target, entry.Property, entry.Value);
  }
}

QString& LanguageText() {
  static QString text;
  return text;
}

QString BuiltInLanguageTable() {
  QFile file(QStringLiteral(":/lang/eng.txt"));
  // A resource that cannot be opened gives an empty text, and with an empty LanguageText
  // SetFormLanguage turns to the file.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

QString LanguageProgramDir() {
  if (ProgramDirOverride()) return *ProgramDirOverride();
  return QString::fromStdString(platform::InstallFolder());
}

// SetFormLanguage appends "eng.txt" without a separator, so Dir must end with one.
void SetLanguageProgramDir(const QString& Dir) {
  if (Dir.isEmpty())
    ProgramDirOverride().reset();
  else
    ProgramDirOverride() = Dir;
}

void SetFormLanguage(QWidget* Form) {
  TMyLang lang;
  if (!LanguageText().isEmpty()) {
    // QBuffer works on this array without owning it, so the array is declared first and outlives
    // the buffer.
    QByteArray bytes = LanguageText().toUtf8();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    lang.ApplyToForm(Form, QString(), &buffer);
  } else {
    lang.ApplyToForm(Form, LanguageProgramDir() + QStringLiteral("eng.txt"), nullptr);
  }
}
