/*
 * Turns an image key into one text and back. Fields are joined with ';', and any ';' or '\' inside
 * a field gets a '\' in front of it. Parse then splits only at a ';' with no '\' before it. The
 * view is written only when hasView is set, and Parse sets hasView when a fourth field is there.
 */
#include "ImageKey.h"

namespace {

constexpr QChar kSeparator = QLatin1Char(';');
constexpr QChar kEscape = QLatin1Char('\\');

QString escaped(const QString &field)
{
    QString text;
    text.reserve(field.size());
    for (const QChar c : field) {
        if (c == kSeparator || c == kEscape)
            text += kEscape;
        text += c;
    }
    return text;
}

QStringList splitFields(const QString &text)
{
    QStringList fields;
    QString field;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A '\' at the very end has nothing after it to escape, so it falls through and is kept as
        // a plain character.
        if (c == kEscape && i + 1 < text.size()) {
            field += text[++i];
        } else if (c == kSeparator) {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    // The last field is always added, so an empty text gives one empty field and "a;" gives two.
    fields << field;
    return fields;
}

} // namespace

ImageKey ImageKey::Of(const QString &patientId, const QString &studyUid, const QString &imageUid)
{
    return ImageKey{patientId, studyUid, imageUid, QString(), false};
}

ImageKey ImageKey::OfStripButton(const QString &patientId, const QString &studyUid, const QString &imageUid,
                                 const QString &view)
{
    return ImageKey{patientId, studyUid, imageUid, view, true};
}

ImageKey ImageKey::Parse(const QString &text)
{
    const QStringList fields = splitFields(text);
    ImageKey key;
    key.patientId = fields.value(0);
    key.studyUid = fields.value(1);
    key.imageUid = fields.value(2);
    // A fourth field sets hasView even when it is empty, as in "p;s;i;". A missing field reads as
    // an empty string.
    key.hasView = fields.size() > 3;
    key.view = fields.value(3);
    return key;
}

QStringList ImageKey::Fields() const
{
    // For example, patient "a;b" with study s and image i gives the text "a\;b;s;i", and Parse
    // gives back "a;b".
    QStringList fields{patientId, studyUid, imageUid};
    if (hasView)
        fields << view;
    return fields;
}

QString ImageKey::Text() const
{
    QStringList parts;
    for (const QString &field : Fields())
        parts << escaped(field);
    return parts.join(kSeparator);
}
