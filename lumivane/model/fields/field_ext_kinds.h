#pragma once
// The typed kinds of field extensions. The data node gives each field the kind that matches
// its class (ChooseFieldExtClass). Plain kinds carry an editor (pick list, defaults, input
// rules, prefix and suffix) and convert typed text into stored text; numbers, dates, times,
// booleans and strings add their own conversions, completeness tests and text limits; BLOB
// kinds add the media settings and the transfer of pictures and files.

#include "lumivane/foundation/kestromtyp.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/settings/settings.h"

#include <functional>
#include <memory>

class QImage;
class TFieldEditor;

enum TStrDataKind {
    sdkUnknown,
    sdkComputer,
    sdkDatabase,
    sdkDirectory,
    sdkFileName,
    sdkPassword,
    sdkTableName,
    sdkEMail,
    sdkURL
};
LV_DECLARE_ENUM(TStrDataKind);
enum TBlobReread { brrAuto, brrAlways };
LV_DECLARE_ENUM(TBlobReread);

/// The text a password field shows for a value that is not empty.
inline const QString kPasswordMask = QStringLiteral("*****");

/// Fields with an editor: pick lists, look-ups, defaults, prefix and suffix, scrambled text.
class TPlainExt : public TFieldExt {
    LV_CLASS(TPlainExt)

public:
    explicit TPlainExt(TComponent *owner);
    ~TPlainExt() override;

    TFieldEditor *Editor() const { return m_editor.get(); }
    void SetEditor(TFieldEditor *value);
    bool Unique() const { return m_unique; }
    void SetUnique(bool value) { m_unique = value; }
    bool NonSortable() const { return m_nonSortable; }
    void SetNonSortable(bool value) { m_nonSortable = value; }

    /// Points the field's text events at GetFieldText and SetFieldText.
    void Loaded() override;
    void SetField(TField *field) override;
    void Notification(TComponent *component, TOperation operation) override;
    void CopyFrom(TFieldExt *source) override;

    /// The field's text event. A failure shows the field's error marker in place of the text;
    /// for display text (not a silent abort) the node closes and message 50009 is shown.
    void GetFieldText(TField *field, QString &text, bool display);
    /// The field's set-text event. A conversion error leaves the field's old value and
    /// passes on.
    void SetFieldText(TField *field, const QString &text);
    QString TextToValue(const QString &text) const override;
    QString GetFilterCondition(const QString &text) const override;
    /// The offered values: the shown parts with the pick-list mapping, else the lines.
    void GetPickList(TStrings &list) const;
    /// Tells how many records hold the field's current value (messages 50091 / 50092).
    void ReportValueCount() const;
    bool HasPickList() const override;
    int GetEditKind() const override;
    bool CanTypeIn() const override;
    bool IsReadOnly() const override;
    bool IsAutoValue() const override;
    bool HasDefaultParam() const override;
    bool HasDefaultValue() const override;
    bool IsDefaultFixed() const override;
    TFieldExt *GetLookupFieldExt() const override;
    bool AcceptsDefault() const override;
    bool IsEditableValue() const override;
    void ClearDefault() override;
    void TakeDefault() override;
    void ApplyDefaultValue() override;
    bool IsValidChar(QChar character) const override;
    bool IsAutoComplete() const override;
    bool CanSetupValue() const override;

protected:
    /// The rules of typed text of a kind (blanks, letter case); the base keeps the text.
    virtual QString ApplyTypingRules(const QString &text) const { return text; }
    /// The stored text with the pick-list mapping undone (name -> shown value).
    QString MappedText(const QString &stored) const;
    /// The filter condition of the pick-list mapping; empty when no line matches.
    QString PickListCondition(const QString &text) const;
    /// "field = 'text'" (a string field matches values beginning with the text), or the null
    /// test for an empty text.
    QString PlainCondition(const QString &text) const;
    /// The pick-list condition, the null test for an empty text, or "field = literal" with the
    /// literal the kind makes of the text.
    QString ValueCondition(const QString &text, const std::function<QString()> &literal) const;
    /// The pick-list condition, the null test for an empty text, or the condition the kind
    /// makes of the text.
    QString TypedCondition(const QString &text, const std::function<QString()> &condition) const;

private:
    std::unique_ptr<TFieldEditor> m_editor;
    bool m_unique = false;
    bool m_nonSortable = false;
};

/// Numbers.
class TNumExt : public TPlainExt {
    LV_CLASS(TNumExt)
public:
    explicit TNumExt(TComponent *owner) : TPlainExt(owner) {}
    int MaxTextLength() const override;
    QString GetFilterCondition(const QString &text) const override;
    bool IsTextComplete(const QString &text) const override;
};

/// Floating-point numbers: "*" stands for the exponent mark and either decimal character is
/// taken.
class TFloatExt : public TNumExt {
    LV_CLASS(TFloatExt)
public:
    explicit TFloatExt(TComponent *owner) : TNumExt(owner) {}
    QString EditMask() const { return m_editMask; }
    void SetEditMask(const QString &value);
    void SetField(TField *field) override;
    QString TextToValue(const QString &text) const override;

private:
    QString m_editMask;
};

/// Dates and times: the date part may be typed with "/", "\", "-" or ".".
class TDateTimeExt : public TPlainExt {
    LV_CLASS(TDateTimeExt)
public:
    explicit TDateTimeExt(TComponent *owner) : TPlainExt(owner) {}
    int MaxTextLength() const override { return 33; }
    QString TextToValue(const QString &text) const override;
    QString GetFilterCondition(const QString &text) const override;
    bool IsTextComplete(const QString &text) const override;
};

class TDateExt : public TDateTimeExt {
    LV_CLASS(TDateExt)
public:
    explicit TDateExt(TComponent *owner) : TDateTimeExt(owner) {}
    int MaxTextLength() const override { return 25; }
    bool IsTextComplete(const QString &text) const override;
};

class TTimeExt : public TDateTimeExt {
    LV_CLASS(TTimeExt)
public:
    explicit TTimeExt(TComponent *owner) : TDateTimeExt(owner) {}
    int MaxTextLength() const override { return 8; }
    bool IsTextComplete(const QString &text) const override;
};

class TBoolExt : public TPlainExt {
    LV_CLASS(TBoolExt)
public:
    explicit TBoolExt(TComponent *owner) : TPlainExt(owner) {}
    int MaxTextLength() const override { return 16; }
    QString GetFilterCondition(const QString &text) const override;
};

/// Strings: blank and case rules of typed text, passwords, e-mail and web addresses.
class TStrExt : public TPlainExt {
    LV_CLASS(TStrExt)
public:
    explicit TStrExt(TComponent *owner) : TPlainExt(owner) {}
    TStrDataKind DataKind() const { return m_dataKind; }
    void SetDataKind(TStrDataKind value) { m_dataKind = value; }
    bool IsPassword() const override { return m_dataKind == sdkPassword; }
    bool HasEditButton() const override;
    bool CanClick() const override;
    /// An e-mail address opens the mail client; a web address opens only with http, https or
    /// mailto and after the user saw the address and agreed.
    bool Click() override;

protected:
    /// SpaceTyping rules, then CharCase.
    QString ApplyTypingRules(const QString &text) const override;

private:
    TStrDataKind m_dataKind = sdkUnknown;
};

/// Long strings (97 characters and more).
class TBigStrExt : public TStrExt {
    LV_CLASS(TBigStrExt)
public:
    explicit TBigStrExt(TComponent *owner) : TStrExt(owner) {}
};

/// BLOB fields: media type, brief view, reread rule, pictures and files.
class TBlobExt : public TFieldExt {
    LV_CLASS(TBlobExt)
    LV_SETTING(bool, Center, false)
    LV_SETTING(bool, Stretch, false)
    LV_SETTING(bool, AutoLoad, false)
    LV_SETTING(TBlobReread, Reread, brrAuto)
    LV_SETTING(bool, WantReturns, true)
    LV_SETTING(bool, AllowInPlace, false)
    LV_SETTING(bool, AllowActiveDoc, false)
    LV_SETTING(TBlobMediaType, MediaType, bmtUnknown)

public:
    explicit TBlobExt(TComponent *owner) : TFieldExt(owner) {}
    bool BriefView() const { return m_briefView; }
    /// A change tells the field's views.
    void SetBriefView(bool value);

    bool NeedsReread() const override;
    bool IsMemo() const override;
    bool IsRichText() const override { return MediaType() == bmtRichText; }
    bool IsObjectMedia() const override;
    bool HasEditButton() const override;
    bool CanTypeIn() const override;
    bool CanMassEdit() const override { return false; }
    QString GetDisplayText() const override;
    qint64 GetDataSize() const override;
    void CutBlob(qint64 size) override;
    QString GetFileFilter() const override;
    /// Writes a picture that is not empty into the BLOB; an empty picture clears the field. A
    /// failure leaves the old picture and passes on.
    void SavePicture(const QImage &picture);
    /// The picture the BLOB holds (empty when none can be read).
    QImage LoadPicture() const;
    void SaveToFile(const QString &fileName) override;
    void LoadFromFile(const QString &fileName) override;

private:
    bool m_briefView = false;
};

/// Memo fields: whether the record forms' memo editors wrap long lines.
class TMemoExt : public TBlobExt {
    LV_CLASS(TMemoExt)
    LV_SETTING(bool, WordWrap, true)

public:
    explicit TMemoExt(TComponent *owner) : TBlobExt(owner) {}
};

// Kinds that add no behaviour: views and designers tell the kind of field by them.
class TObjectExt : public TFieldExt {
    LV_CLASS(TObjectExt)
public:
    explicit TObjectExt(TComponent *owner) : TFieldExt(owner) {}
};
class TGraphicProxy : public TBlobExt {
    LV_CLASS(TGraphicProxy)
public:
    explicit TGraphicProxy(TComponent *owner) : TBlobExt(owner) {}
};
class TBarCodeProxy : public TBlobExt {
    LV_CLASS(TBarCodeProxy)
public:
    explicit TBarCodeProxy(TComponent *owner) : TBlobExt(owner) {}
};
class TGaugeProxy : public TBlobExt {
    LV_CLASS(TGaugeProxy)
public:
    explicit TGaugeProxy(TComponent *owner) : TBlobExt(owner) {}
};
class TDiagramProxy : public TFieldExt {
    LV_CLASS(TDiagramProxy)
public:
    explicit TDiagramProxy(TComponent *owner) : TFieldExt(owner) {}
};
class TNodeFieldProxy : public TFieldExt {
    LV_CLASS(TNodeFieldProxy)
public:
    explicit TNodeFieldProxy(TComponent *owner) : TFieldExt(owner) {}
};

/// The kind of extension for a field (agile: the node is an agile node), and whether its
/// editor takes manual input.
TClass ChooseFieldExtClass(const TField *field, bool agile, bool &manualInput);

/// Registers the field extension classes for streaming.
void RegisterFieldExtClasses();
