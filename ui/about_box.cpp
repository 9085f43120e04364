#include "ui/about_box.h"

// Stand-in: the real box shows the version data, memory figures and the home page link.
bool ShowAboutBox(QWidget*) { return false; }
