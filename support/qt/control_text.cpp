#include "support/qt/control_text.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringDecoder>
#include <QTextEdit>

std::string ToText8(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

namespace {

// Bytes 0x80 to 0x9F of Windows-1252, the "ANSI" code page the translation table's letter case
// follows and in which the Windows program's language files were written: quotes, dashes, the
// euro sign... Latin-1 would make them invisible control characters. The five bytes the code
// page leaves undefined keep their own code, as Windows maps them.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98
};

QString FromWindows1252(const std::string& text) {
  QString decoded(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const char16_t unit = byte >= 0x80 && byte <= 0x9F ? kWindows1252High[byte - 0x80] : char16_t(byte);
    decoded[static_cast<qsizetype>(i)] = QChar(unit);
  }
  return decoded;
}

}  // namespace

QString FromText8(const std::string& text) {
  const QByteArrayView bytes(text.data(), static_cast<qsizetype>(text.size()));
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString decoded = utf8.decode(bytes);
  if (!utf8.hasError()) return decoded;
  return FromWindows1252(text);
}

namespace {

QString WithCrLf(QString text) { return text.replace(QLatin1Char('\n'), QLatin1String("\r\n")); }
QString WithoutCrLf(QString text) { return text.replace(QLatin1String("\r\n"), QLatin1String("\n")); }

}  // namespace

std::string GetControlText(const QWidget* control) {
  if (!control) return {};
  if (auto* label = qobject_cast<const QLabel*>(control)) return ToText8(label->text());
  if (auto* button = qobject_cast<const QAbstractButton*>(control)) return ToText8(button->text());
  if (auto* edit = qobject_cast<const QLineEdit*>(control)) return ToText8(edit->text());
  if (auto* memo = qobject_cast<const QTextEdit*>(control)) return ToText8(WithCrLf(memo->toPlainText()));
  if (auto* memo = qobject_cast<const QPlainTextEdit*>(control))
    return ToText8(WithCrLf(memo->toPlainText()));
  if (auto* combo = qobject_cast<const QComboBox*>(control)) return ToText8(combo->currentText());
  if (auto* group = qobject_cast<const QGroupBox*>(control)) return ToText8(group->title());
  return ToText8(control->windowTitle());
}

void SetControlText(QWidget* control, const std::string& text) {
  if (!control) return;
  const QString value = FromText8(text);
  if (auto* label = qobject_cast<QLabel*>(control)) return label->setText(value);
  if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->setText(value);
  if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit->setText(value);
  if (auto* memo = qobject_cast<QTextEdit*>(control)) return memo->setPlainText(WithoutCrLf(value));
  if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) return memo->setPlainText(WithoutCrLf(value));
  if (auto* combo = qobject_cast<QComboBox*>(control)) {
    // A drop-down list without an edit field shows only its entries; the text then selects one.
    return combo->isEditable() ? combo->setEditText(value) : combo->setCurrentText(value);
  }
  if (auto* group = qobject_cast<QGroupBox*>(control)) return group->setTitle(value);
  control->setWindowTitle(value);
}

void StyleLabelAsLink(QLabel* label) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
  label->setPalette(palette);
  QFont font = label->font();
  font.setBold(true);
  font.setUnderline(true);
  label->setFont(font);
  label->setCursor(Qt::PointingHandCursor);
  // Qt shows a widget's tool tip whenever it has one; there is no separate switch for hints.
  label->setToolTip(QLatin1Char('[') + label->text() + QLatin1Char(']'));
}
