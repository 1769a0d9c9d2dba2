/*
 * Writes DICOM grayscale softcopy presentation states for tests through DCMTK, built from plain
 * values rather than from a viewer image. A StateFile gathers Entry values, an optional window and
 * an optional displayed area through chainable calls. write() then turns each entry into its own
 * Graphic Annotation item holding one graphic or one text object, and saves the dataset. An entry
 * with a tag also gets a graphic group: the object and a new group item carry the same ID, with
 * the reader's role of the tag as the label and the tag itself as the description. Because write()
 * ends in a gtest assertion, it belongs inside a test body.
 */
#pragma once

// Presentation-state files made in code: one graphic annotation item per
// entry, a label's tag in a graphic group of its own, optionally a window and
// a displayed area.

#include "PresentationStateReader.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <QFile>
#include <QPointF>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace pstest {

// A presentation state made in code: one graphic annotation item per entry.
struct Graphic
{
    // Written verbatim as Graphic Type; an empty type leaves the element out, which is how a test
    // writes an object without a type.
    QString type;
    // Flat column, row pairs, narrowed to Float32 on writing; the point count is half the size
    // rounded down, so three values state one point but all three are written.
    std::vector<double> data;
    QString units = QStringLiteral("PIXEL");
    // Setting it lets a test write a count that disagrees with the data, such as 4 stated over 6
    // values.
    std::optional<int> statedPoints;   // Number of Graphic Points; the true count when unset
};

// A single text object; when topLeft is set, bottomRight must be set too, because write()
// dereferences it as soon as topLeft is present.
struct Text
{
    QString text;
    std::optional<QPointF> topLeft, bottomRight, anchor;
    QString units = QStringLiteral("PIXEL");
};

// One Graphic Annotation item. When both graphic and text are set, only the graphic is written;
// with neither, the item holds just the layer and the image references, and the tag is dropped.
struct Entry
{
    std::optional<Graphic> graphic;
    std::optional<Text> text;
    QString layer = QStringLiteral("GRAPHIC");
    // An engaged but empty tag still counts and gets a group of its own.
    std::optional<QString> tag;   // written into a graphic group of its own
    // Each UID becomes one Referenced Image Sequence item with the same fixed SOP class.
    QStringList images;           // referenced images; none: every image
};

// Entries are written in the order they were added, which the reading tests rely on for label
// order; since write() is const, one StateFile can be written to several paths.
class StateFile
{
public:
    StateFile &add(const Entry &entry)
    {
        m_entries.push_back(entry);
        return *this;
    }
    StateFile &window(double width, double level)
    {
        m_window = {width, level};
        return *this;
    }
    StateFile &displayedArea(int left, int top, int right, int bottom)
    {
        m_area = {left, top, right, bottom};
        return *this;
    }

    void write(const QString &path) const
    {
        DcmFileFormat file;
        DcmDataset &set = *file.getDataset();
        char uid[100];
        set.putAndInsertString(DCM_SOPClassUID, UID_GrayscaleSoftcopyPresentationStateStorage);
        set.putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid));
        set.putAndInsertString(DCM_Modality, "PR");
        // ISO_IR 192 declares UTF-8, which matches the toUtf8() used for every string below.
        set.putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
        // Counts only the entries that get a group: for entries tagged, untagged, tagged, the IDs
        // are 1 and 2.
        Uint32 group = 0;
        for (const Entry &entry : m_entries) {
            DcmItem *item = nullptr;
            // Position -2 makes DCMTK append a new item, so each entry gets its own annotation
            // item in add() order.
            set.findOrCreateSequenceItem(DCM_GraphicAnnotationSequence, item, -2);
            item->putAndInsertString(DCM_GraphicLayer, entry.layer.toUtf8().constData());
            for (const QString &image : entry.images) {
                DcmItem *reference = nullptr;
                item->findOrCreateSequenceItem(DCM_ReferencedImageSequence, reference, -2);
                reference->putAndInsertString(DCM_ReferencedSOPClassUID,
                                              UID_DigitalMammographyXRayImageStorageForPresentation);
                reference->putAndInsertString(DCM_ReferencedSOPInstanceUID, image.toUtf8().constData());
            }
            // Stays null when the entry has neither a graphic nor a text, and that skips the
            // graphic group further down.
            DcmItem *object = nullptr;
            if (entry.graphic) {
                const Graphic &g = *entry.graphic;
                item->findOrCreateSequenceItem(DCM_GraphicObjectSequence, object, -2);
                object->putAndInsertString(DCM_GraphicAnnotationUnits, g.units.toUtf8().constData());
                object->putAndInsertUint16(DCM_GraphicDimensions, 2);
                // A stated count overrides the real one; with data {1, 2, 3, 4, 5, 6} and no
                // stated count, 3 is written.
                const int points = g.statedPoints.value_or(int(g.data.size() / 2));
                object->putAndInsertUint16(DCM_NumberOfGraphicPoints, Uint16(points));
                std::vector<Float32> data(g.data.begin(), g.data.end());
                object->putAndInsertFloat32Array(DCM_GraphicData, data.data(), static_cast<unsigned long>(data.size()));
                if (!g.type.isEmpty())
                    object->putAndInsertString(DCM_GraphicType, g.type.toUtf8().constData());
                object->putAndInsertString(DCM_GraphicFilled, "N");
            } else if (entry.text) {
                const Text &t = *entry.text;
                item->findOrCreateSequenceItem(DCM_TextObjectSequence, object, -2);
                object->putAndInsertString(DCM_UnformattedTextValue, t.text.toUtf8().constData());
                const auto put = [&](const DcmTagKey &key, QPointF p) {
                    const Float32 values[] = {Float32(p.x()), Float32(p.y())};
                    object->putAndInsertFloat32Array(key, values, 2);
                };
                if (t.topLeft) {
                    object->putAndInsertString(DCM_BoundingBoxAnnotationUnits, t.units.toUtf8().constData());
                    put(DCM_BoundingBoxTopLeftHandCorner, *t.topLeft);
                    put(DCM_BoundingBoxBottomRightHandCorner, *t.bottomRight);
                }
                if (t.anchor) {
                    object->putAndInsertString(DCM_AnchorPointAnnotationUnits, t.units.toUtf8().constData());
                    put(DCM_AnchorPoint, *t.anchor);
                    object->putAndInsertString(DCM_AnchorPointVisibility, "N");
                }
            }
            // A tag on an entry without an object is ignored and uses up no group ID.
            if (entry.tag && object) {
                ++group;
                object->putAndInsertUint32(DCM_GraphicGroupID, group);
                DcmItem *groupItem = nullptr;
                set.findOrCreateSequenceItem(DCM_GraphicGroupSequence, groupItem, -2);
                groupItem->putAndInsertUint32(DCM_GraphicGroupID, group);
                groupItem->putAndInsertString(DCM_GraphicGroupLabel,
                                              viewer::PresentationStateReader::RoleOfTag(*entry.tag).toUtf8().constData());
                groupItem->putAndInsertString(DCM_GraphicGroupDescription, entry.tag->toUtf8().constData());
            }
        }
        if (m_window) {
            DcmItem *voi = nullptr;
            set.findOrCreateSequenceItem(DCM_SoftcopyVOILUTSequence, voi, -2);
            voi->putAndInsertString(DCM_WindowWidth, QByteArray::number(m_window->first).constData());
            voi->putAndInsertString(DCM_WindowCenter, QByteArray::number(m_window->second).constData());
        }
        if (m_area) {
            DcmItem *area = nullptr;
            set.findOrCreateSequenceItem(DCM_DisplayedAreaSelectionSequence, area, -2);
            // A backslash separates DICOM multiple values, so corners 51, 101 become "51\101".
            const QByteArray tl = QByteArray::number(m_area->left) + '\\' + QByteArray::number(m_area->top);
            const QByteArray br = QByteArray::number(m_area->right) + '\\' + QByteArray::number(m_area->bottom);
            area->putAndInsertString(DCM_DisplayedAreaTopLeftHandCorner, tl.constData());
            area->putAndInsertString(DCM_DisplayedAreaBottomRightHandCorner, br.constData());
            area->putAndInsertString(DCM_PresentationSizeMode, "SCALE TO FIT");
        }
        const OFCondition status = file.saveFile(QFile::encodeName(path).constData(), EXS_LittleEndianExplicit);
        // A failed save fails the current test, but it returns only from write().
        ASSERT_TRUE(status.good()) << status.text();
    }

private:
    struct AreaCorners
    {
        int left, top, right, bottom;
    };
    std::vector<Entry> m_entries;
    std::optional<std::pair<double, double>> m_window;
    std::optional<AreaCorners> m_area;
};

inline Entry graphic(const QString &type, std::vector<double> data, std::optional<QString> tag = std::nullopt)
{
    Entry entry;
    entry.graphic = Graphic{type, std::move(data), QStringLiteral("PIXEL"), std::nullopt};
    entry.tag = std::move(tag);
    return entry;
}

// The box has both corners at `at`, so the label comes back with zero width and height; there is
// no anchor, and the units are pixels.
inline Entry note(const QString &text, QPointF at, std::optional<QString> tag)
{
    Entry entry;
    entry.text = Text{text, at, at, std::nullopt, QStringLiteral("PIXEL")};
    entry.tag = std::move(tag);
    return entry;
}

} // namespace pstest
