#pragma once
// SQL over table files: the driver of folder databases ("STANDARD"). A database is a folder
// ("PATH"); every table file in it (".dbf", ".db", ".txt" with its ".sch") is a table named by its
// file name without the extension. Statements run in an SQLite engine of their own where each
// table is a virtual table reading and writing the file through its table-file driver, so
// queries join, filter, sort and update table files of different kinds. Writes go to the files
// at once; transactions cover nothing.

#include "platform/engine/sql_driver.h"

/// The program-wide driver of folder databases.
TSqlDriver *TableFilesSqlDriver();
