#pragma once
// A hop's figures as the results table's statistics columns show them: texts with fixed decimals
// (the same as zentiq-trace's table), the warning colour of a lossy hop, and the tool tip that
// names every address the hop answered from.

#include <QColor>
#include <QString>
#include <QStringList>

class QPalette;
class THopStats;

// The statistics columns in their order, after the table's own.
inline constexpr int kStatLoss = 0, kStatSent = 1, kStatLast = 2, kStatAvg = 3, kStatBest = 4, kStatWorst = 5,
                     kStatStDev = 6, kStatJitter = 7, kStatColumnCount = 8;

QStringList StatsCaptions();
// One text per statistics column; the round trips read "-" until the hop has answered once.
QStringList StatsCells(const THopStats& stats);
// The widest text a column is expected to hold, for its width ("100.0%", "99999.9").
QString WidestStatsCell(int column);
// Empty unless the hop answered from more than one address: then each address (with its name)
// and how often it answered, most frequent first.
QString RespondersTip(const THopStats& stats);
// The loss figure's colour: a red that reads on the palette's base, light or dark.
QColor LossWarningColour(const QPalette& palette);
