#pragma once

#include <QSqlDatabase>

#include "store/database_error.h"

namespace zelvora::store {

inline constexpr int kSchemaVersion = 22;

// Builds the version-22 layout in an empty file.
void createSchema(QSqlDatabase& db);
// Brings a file of version `oldVersion` (1 to 21) to version 22.
void upgradeSchema(QSqlDatabase& db, int oldVersion);
// The per-connection settings, run after every open.
void applyPragmas(QSqlDatabase& db);

int userVersion(QSqlDatabase& db);

// The refusal of a file whose version is above kSchemaVersion.
DatabaseError newerFileError(int version);

// Creates or upgrades inside one transaction (the version is raised in the
// same transaction), then applies the pragmas. A file newer than 22 is
// refused with a DatabaseError and left untouched.
void prepareDatabase(QSqlDatabase& db);

}  // namespace zelvora::store
