#pragma once

#include <QString>

// The one order of text in the program: Chinese by pinyin, the numbers inside a text by their value ("工人2"
// before "工人10", "12%" before "100%"), letters without regard to case, and texts that still compare equal
// by their code points, so that every sort is total and every front end lists rows alike. The grids' sort,
// the analyses, the salary sheet and the command line all sort through it.
namespace collation {

// <0, 0 or >0.
int compare(const QString &a, const QString &b);
inline bool less(const QString &a, const QString &b) { return compare(a, b) < 0; }

} // namespace collation
