#pragma once

#include "cProtocolItem.h"

#include <KeyedCollection.h>

// What the last load of a protocol file made of it.
struct ProtocolFileReading
{
    QString file;        // the file read, as an absolute path
    bool whole = true;   // everything the file holds was read and can be used
    QString problem;     // why not: the error that ended the load, or what was left out
    QString copy;        // where the file was kept before it could be lost; empty for none
};

// A user's hanging protocols in list order, addressed by 1-based position.
class cProtocolItems : private KeyedCollection<cProtocolItem>
{
    using Base = KeyedCollection<cProtocolItem>;

public:
    using Ptr = Base::Ptr;

    // Appends `member` (a new empty protocol when null), under `key` when not
    // empty; returns the appended protocol.
    Ptr AddNew(Ptr member = nullptr, const QString &key = QString());
    // True when some protocol is named exactly `name` (case-sensitive).
    bool Exists(const QString &name) const;
    // The same, skipping the protocol at `position`.
    bool ExistsEx(const QString &name, int position) const;
    // The first protocol marked default, null when none is.
    Ptr GetDefaultItem() const;

    // Replaces the list by the protocols of the file. Errors are logged and
    // end the load; what was read before stays. A file that could not be
    // read whole is first copied aside ("<file>.damaged-<timestamp>"), so a
    // later save never loses what it held. A view port that cannot be drawn
    // or performed (a cell ID outside 0-3, an unknown view code) is skipped,
    // and a step only when none of its view ports is left; view ports
    // beyond the cells of their grid are skipped too, and a monitor whose
    // grid is not 1 to 4 cells keeps a 1 x 1 grid and none of its view
    // ports. What a monitor loses is logged in one line with a count. A
    // file above 10 MB or with elements nested deeper than 16 levels is
    // refused unread, as a damaged one.
    //
    // A file that was not read whole is kept as it is: no save writes over
    // it until the reader, told what happened, chooses to start afresh
    // (StartAfresh).
    void LoadProtocolsFromFile(const QString &fileName);
    // Writes the whole list to the file through a temporary name and a
    // rename; errors are logged and leave the file as it was. A file kept as
    // it is (IsKeptAsItIs) is not written. Before it
    // writes over a file that was read only in part (skipped content, or a
    // damaged file that could not be kept at the load, as on a full disk),
    // that file is copied aside; when no copy can be made it is not written.
    // False when the file was not written.
    bool SaveProtocolsToFile(const QString &fileName);

    // True while the list was read from `fileName` only in part and no copy
    // of that file has been kept yet: a save there is refused.
    bool IsReadInPartFrom(const QString &fileName) const;

    // What the last load made of its file.
    const ProtocolFileReading &LastReading() const { return m_reading; }
    // True while `fileName` was not read whole and is kept as it is: a save
    // there is refused.
    bool IsKeptAsItIs(const QString &fileName) const;
    // The reader chose to start afresh from what was read: saves may write
    // over the file again (a copy of it is kept first, as ever).
    void StartAfresh() { m_keptAsItIs = false; }

    Ptr Add(const QString &protocolName, bool isDefault, const QString &key = QString());

    using Base::Item;
    using Base::Count;
    using Base::Remove;
    using Base::Clear;
    using Base::PositionOf;
    using Base::begin;
    using Base::end;

private:
    // The file of the last load, when that load skipped content or ended
    // early and no copy of the file could be kept.
    QString m_fileReadInPart;
    ProtocolFileReading m_reading;
    bool m_keptAsItIs = false;
};
