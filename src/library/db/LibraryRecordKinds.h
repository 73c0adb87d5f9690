#pragma once

/// Registers the tables of `Song` (with its singers and their addresses),
/// `SongAndHash` and the upload resume records `UploadModel` (keyed by file
/// hash) with the default database. A list is a child table
/// with an order column; `Song.songhash` is indexed, and a unique index on
/// `SongAndHash.path` makes one record per path a rule of the database.
/// Call before the first access; calling again does nothing.
void registerLibraryRecordKinds();
