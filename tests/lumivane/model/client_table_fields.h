#pragma once
// A client table that a test builds field by field: data fields with their definitions, and
// the program's own field classes, named after the table.

#include "lumivane/model/data/client_table.h"
#include "platform/db/fields.h"

#include <gtest/gtest.h>

#include <memory>

class ClientTableFieldsTest : public ::testing::Test {
protected:
    /// A data field of the type, with its definition.
    TField *Data(const QString &name, TFieldType type, int size)
    {
        table->FieldDefs().Add(name, type, size);
        TField *field = TField::CreateForType(type, table.get());
        field->SetFieldName(name);
        if (size > 0) field->SetSize(size);
        field->SetDataSet(table.get());
        return field;
    }
    /// A field of an own class, named after the table and the field.
    template <class T>
    T *Own(const QString &name, int size = 40)
    {
        auto *field = new T(table.get());
        field->SetFieldName(name);
        field->SetName(table->Name() + name);
        field->SetSize(size);
        field->SetDataSet(table.get());
        return field;
    }

    std::unique_ptr<TClientTable> table;
};
