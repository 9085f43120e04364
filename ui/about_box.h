#pragma once
// Stand-in for the about box until the real one is merged.

class QWidget;

bool ShowAboutBox(QWidget* parent = nullptr);
