#pragma once

// What the user is told when the stored cases cannot be read (a damaged file, a folder in its place): the file is
// kept as it is and named, and no case is created until the program can read it again, so nothing the user stored
// is overwritten by a fresh list.
#include <QString>

namespace dorvane {

class CaseHolders;

// The notice that stands in for the cases, naming the file.
QString casesFileUnreadableNotice(const QString& filePath);
// Why a new case cannot be created now; "" when it can.
QString caseCreationRefusal(const CaseHolders& cases);

}  // namespace dorvane
