#pragma once

#include <vector>

// How a table and its columns are described: the words the dialects make CREATE TABLE text from. Which
// tables the program has is the catalogue's (data/schema), not the engine's.
enum class ColType { Int, Identity, Varchar, NVarchar, Text, Bit, Date, Float, SmallMoney, Money };

struct ColumnDef
{
    const char *name;
    ColType type;
    int width = 0;                   // varchar: GBK bytes; nvarchar: characters
    const char *defaultValue = nullptr; // SQL literal
    bool notNull = false;
    const char *caption = nullptr;   // what a user calls the column, for messages
    bool widthChecked = false;       // the database itself refuses a longer text (whoever writes it)
};

struct TableDef
{
    const char *name;
    std::vector<ColumnDef> columns;
    std::vector<const char *> primaryKey;            // empty when the identity column is the key
    std::vector<std::vector<const char *>> uniques;  // further unique keys
    bool embeddedOnly = false;                       // exists only in the embedded database
};
