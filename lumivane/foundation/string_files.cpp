/*
 * Holds a text together with its URL, and keeps a line log within a size limit. In the log, a
 * change to the lines or to the size leads to Trim, which waits for open updates to finish before
 * it drops the oldest lines. The published properties carry the state of both classes when they
 * are streamed.
 */
#include "lumivane/foundation/string_files.h"

#include "platform/classes/foreign_classes.h"

// ---- TStringFile ------------------------------------------------------------------------------

LV_PUBLISHED(TStringFile, TPersistent)
{
    c.Prop("URL", &Self::URL, &Self::SetURL);
    c.Prop("Text", &Self::Text, &Self::SetText).Stored(&Self::IsTextStored);
}

TStringFile::TStringFile() : m_text(std::make_unique<TStringList>()) {}

TStringFile::~TStringFile() = default;

// Copies the lines, so the caller keeps its list. Null empties the text, and the own list handed
// back changes nothing.
void TStringFile::SetText(TStrings *value)
{
    if (value == m_text.get()) return;
    if (value)
        m_text->Assign(*value);
    else
        m_text->Clear();
}

void TStringFile::Assign(TPersistent *source)
{
    if (auto *other = dynamic_cast<TStringFile *>(source)) {
        m_text->Assign(*other->m_text);
        m_url = other->m_url;
        return;
    }
    TPersistent::Assign(source);
}

bool TStringFile::HasContent() const
{
    return m_text->Count() > 0 || !m_url.isEmpty();
}

// ---- TStringLog -------------------------------------------------------------------------------

TClass TStringLog::StaticClassInfo()
{
    static const TClass info = [] {
        auto *built = const_cast<TClassInfo *>(
            TClassBuilder<TStringLog>::Build("TStringLog", &TStringListClass));
        built->IsInstanceFn = [](const TObject *o) {
            return dynamic_cast<const TStringLog *>(o) != nullptr;
        };
        // The lines stream as those of any string list.
        RegisterForeignClassInfo(built, nullptr);
        return TClass(built);
    }();
    return info;
}

void TStringLog::lvPublish(TClassBuilder<TStringLog> &c)
{
    c.Prop("Size", &Self::Size, &Self::SetSize).NoDefault();
    c.Prop("Enabled", &Self::Enabled, &Self::SetEnabled).Default(false);
}

void TStringLog::SetSize(int value)
{
    m_size = value;
    Trim();
}

// Enabled is tested here alone; a direct Add is not held back by it.
void TStringLog::AddLines(const TStrings &lines)
{
    if (!m_enabled) return;
    BeginUpdate();
    for (int i = 0; i < lines.Count(); ++i) Add(lines.Strings(i));
    EndUpdate();
}

void TStringLog::Changed()
{
    TStringList::Changed();
    Trim();
}

void TStringLog::Trim()
{
    // Deleting lines leads back here through Changed, and m_trimming ends that inner call.
    if (m_trimming || m_size <= 0 || UpdateCount() > 0) return;
    const int slack = m_size <= 256 ? 1 : m_size / 10;
    if (Count() <= m_size + slack) return;
    m_trimming = true;
    BeginUpdate();
    while (Count() > m_size) Delete(0);
    EndUpdate();
    m_trimming = false;
}

void RegisterStringFileClasses()
{
    RegisterClasses({TStringFile::StaticClassInfo()});
    TStringLog::StaticClassInfo();
}
