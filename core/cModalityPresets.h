#pragma once

#include "cWindowPresets.h"

#include <KeyedCollection.h>

#include <memory>

// The window presets of one modality ("MG", ...).
class cModalityPreset
{
public:
    std::shared_ptr<cWindowPresets> WindowValues() const { return m_values; }
    void SetWindowValues(std::shared_ptr<cWindowPresets> v) { m_values = std::move(v); }
    QString Modality() const { return m_modality; }
    void SetModality(const QString &v) { m_modality = v; }

private:
    QString m_modality;
    std::shared_ptr<cWindowPresets> m_values;
};

// The presets of every modality of a user, filed under the modality text.
class cModalityPresets : private KeyedCollection<cModalityPreset>
{
    using Base = KeyedCollection<cModalityPreset>;

public:
    using Ptr = Base::Ptr;

    // The set is held as given (shared, not copied).
    Ptr Add(const QString &modality, std::shared_ptr<cWindowPresets> windowValues, const QString &key = QString())
    {
        auto preset = std::make_shared<cModalityPreset>();
        preset->SetModality(modality);
        preset->SetWindowValues(std::move(windowValues));
        return Base::AddNew(preset, key);
    }

    // True when an entry's Modality equals `modality` exactly (case-sensitive);
    // the keys are not consulted.
    bool Exists(const QString &modality) const
    {
        return static_cast<bool>(FindIf([&](const cModalityPreset &p) { return p.Modality() == modality; }));
    }

    using Base::Item;
    using Base::Count;
    using Base::Remove;
    using Base::begin;
    using Base::end;
};
