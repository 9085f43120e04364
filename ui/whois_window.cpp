#include "ui/whois_window.h"

// Stand-in: the real window queries whois and shows the answer.
TFormWhoIs::TFormWhoIs(QWidget* parent) : QWidget(parent) {}

void TFormWhoIs::LookupAddress(const QString&, const QString&) {}
