/*
 * Holds window width and level pairs and a keyed list of them; Add builds a preset from the two
 * numbers and appends it under an optional key.
 */
#pragma once

#include <KeyedCollection.h>

// One window width/level preset.
class cWindowPreset
{
public:
    qint32 WindowLevel() const { return m_level; }
    void SetWindowLevel(qint32 v) { m_level = v; }
    qint32 WindowWidth() const { return m_width; }
    void SetWindowWidth(qint32 v) { m_width = v; }

private:
    qint32 m_width = 0;
    qint32 m_level = 0;
};

// Numbered presets (preset n at position n), with or without keys.
class cWindowPresets : private KeyedCollection<cWindowPreset>
{
    using Base = KeyedCollection<cWindowPreset>;

public:
    using Ptr = Base::Ptr;

    // Width is the first argument and level the second, the reverse of the order the getters are
    // declared in.
    Ptr Add(qint32 width, qint32 level, const QString &key = QString())
    {
        auto preset = std::make_shared<cWindowPreset>();
        preset->SetWindowWidth(width);
        preset->SetWindowLevel(level);
        return Base::AddNew(preset, key);
    }

    using Base::Item;
    using Base::Count;
    using Base::Remove;
    using Base::begin;
    using Base::end;
};
