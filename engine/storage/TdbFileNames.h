// Names of the files of a table. The table file's name is the table name with
// the table file extension of the table's level (1 to 6); every other name is
// derived from the table file's name, which may carry a directory ("/" delimits).
//
//   file          levels 1-5                          level 6
//   table         .dat                                .tdbt
//   link table    <column>.rel                        <table>!rel_<column>.tdbt
//   index         4-5: <table>!<index>.ind            <table>!<index>.tdbi
//                 1-3: <index>[.ind | .$$i]
//   memo          .mmo                                .tdbm
//   blob          .blb                                .tdbb
//   full text     <table>!<index>.ift                 <table>!<index>.tdbf
//   lock          .net (.rnt of a link table)         .tdbl
//   move          .mov (.rmv)                         .tdbv
//   redo log      .tra (.rtr)                         .tdbr
//   journal       .jrn (.rjn)                         .tdbj
//
// The journal holds the former contents of the pages a flush overwrites, from
// before the flush writes them until it has finished (TdbJournal.h).
//
// <table> is the table file's name without directory and without its ".dat" or
// ".tdbt" extension (any other extension stays part of it). Extensions compare
// without regard to letter case.
#pragma once

#include <cstdint>
#include <string>

// The table file of a table name; a name that already ends in ".dat" or ".tdbt"
// is a table file name already.
std::u16string TableFileName(const std::u16string& TableName, int16_t Level);

// The name used inside derived names: no directory, no table file extension.
std::u16string TableBaseName(const std::u16string& TableFileName);

// The directory part of the table file's name with its trailing "/", or empty.
std::u16string TableDirectory(const std::u16string& TableFileName);

std::u16string LinkTableFileName(const std::u16string& TableFileName,
                                 const std::u16string& ColumnName, int16_t Level);
bool IsLinkTableFileName(const std::u16string& TableFileName);

// Levels 1 to 3 keep index files under the index's own name; one without an
// extension gets ".ind", or ".$$i" for a temporary table (name starting with "~").
std::u16string IndexFileName(const std::u16string& TableFileName, const std::u16string& IndexName,
                             int16_t Level);
std::u16string FullTextIndexFileName(const std::u16string& TableFileName,
                                     const std::u16string& IndexName, int16_t Level);
std::u16string MemoFileName(const std::u16string& TableFileName, int16_t Level);
std::u16string BlobFileName(const std::u16string& TableFileName, int16_t Level);
std::u16string LockFileName(const std::u16string& TableFileName, int16_t Level, bool IsLinkTable);
std::u16string MoveFileName(const std::u16string& TableFileName, int16_t Level, bool IsLinkTable);
std::u16string RedoLogFileName(const std::u16string& TableFileName, int16_t Level,
                               bool IsLinkTable);
std::u16string JournalFileName(const std::u16string& TableFileName, int16_t Level,
                               bool IsLinkTable);

// Names of the indexes a table keeps for itself, to be passed to IndexFileName.
// From level 4 on they are "sys_In<n>", "sys_Primary", "sys_Id" and "sys_Inr";
// below they are file names made of the table's base name (at most 40
// characters) and ".in<n>", ".id" and ".inr". Link index numbers run from 1 to 9.
std::u16string LinkIndexName(const std::u16string& TableFileName, int Number, int16_t Level);
std::u16string PrimaryKeyIndexName();
std::u16string IdIndexName(const std::u16string& TableFileName, int16_t Level);
std::u16string InrIndexName(const std::u16string& TableFileName, int16_t Level);
