#pragma once

// Which dollar signs of a markdown text delimit formulas. md4c pairs any two dollar signs of a paragraph, so a
// reply that names two prices ("$5 and $10") would lose them to a formula. The rule that markdown math renderers
// apply instead: a single $ opens a formula only when no white space follows it, and the next dollar sign closes
// it only when no white space comes before it and no digit after it; otherwise the opening $ is an ordinary
// character and the search starts again after it. $$ pairs with the next $$, and a single $ between is the
// formula's own. Dollar signs escaped with a backslash, inside code, in <autolinks> and in the addresses of links
// and pictures are never delimiters. One inside a bare web address stays as md4c reads it (a backslash there would
// end the address), so it may still pair with a dollar sign after it.
#include <QByteArray>

namespace dorvane {

// `utf8` with a backslash before every dollar sign md4c would otherwise take for a delimiter that the rule
// refuses; `utf8` itself when it holds no dollar sign.
QByteArray escapeNonMathDollars(const QByteArray& utf8);

}  // namespace dorvane
