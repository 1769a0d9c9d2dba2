/*
 * Keeps the protocol bar's combo box in step with the current user's protocol collection and hands
 * the protocol to show to the loader callback. Each entry stores its 1-based position as item
 * data. m_tag records the shown position as text, and m_shown holds a weak reference to the shown
 * item so Refill can find it again by identity after the collection changed. Fill and Refill
 * rebuild the list with signals blocked, so only their own explicit loads run. Choose is the
 * selection handler, while ReloadShown and ChosenSteps read back through the tag and the current
 * entry.
 */
#include "ProtocolList.h"

#include "UpdatesOff.h"

#include <AppError.h>
#include <AppState.h>
#include <cProtocolItems.h>
#include <cUser.h>

#include <QComboBox>
#include <QSignalBlocker>

std::shared_ptr<cProtocolItems> UserProtocols()
{
    // No user means no protocol collection, so callers get AppError 91 instead of a null pointer.
    if (!gCurrentUser)
        throw AppError(91, QStringLiteral("Object variable or With block variable not set"));
    return gCurrentUser->Protocols();
}

ProtocolList::ProtocolList(QComboBox *combo, Loader load, Clearer clear)
    : m_combo(combo), m_load(std::move(load)), m_clear(std::move(clear))
{
}

void ProtocolList::Fill()
{
    UpdatesOff updates(m_combo);
    // A combo box selects the first entry added to it by itself; the list's
    // own selection event must not load that protocol, so the filling is
    // silent and only a default protocol ends up selected (and loaded).
    const QSignalBlocker silent(m_combo);
    m_combo->clear();
    const auto protocols = UserProtocols();
    for (int i = 1; i <= protocols->Count(); ++i) {
        const auto protocol = protocols->Item(i);
        // Item data is the 1-based position, so Choose and ChosenPosition index the collection
        // with it directly; entry k holds position k + 1.
        m_combo->addItem(protocol->ProtocolName(), i);
        // With several defaults each one is loaded in turn, and the last stays current.
        if (protocol->IsDefault()) {
            m_tag = QString::number(i);
            m_combo->setCurrentIndex(m_combo->count() - 1);
            m_shown = protocol;
            m_load(protocol);
        } else if (m_combo->currentIndex() == m_combo->count() - 1) {
            m_combo->setCurrentIndex(-1);   // chosen by the combo, not by the user
        }
    }
}

void ProtocolList::Choose(int entry)
{
    // The list is emptied before it is refilled: no entry, nothing to load.
    if (entry < 0)
        return;
    const int position = m_combo->itemData(entry).toInt();
    // Selecting the protocol already shown does nothing; for example, tag "3" and an entry whose
    // data is 3 return without reloading.
    if (position == static_cast<qint16>(m_tag.toInt()))
        return;
    m_tag = QString::number(position);
    const auto protocol = UserProtocols()->Item(position);
    m_shown = protocol;
    m_load(protocol);
}

int ProtocolList::ChosenPosition() const
{
    const int entry = m_combo->currentIndex();
    if (entry < 0)
        throw AppError(381, QStringLiteral("Invalid property array index"));
    return m_combo->itemData(entry).toInt();
}

void ProtocolList::Refill()
{
    // Locked first: if no owner holds the shown item any more, the lock gives null and the default
    // takes over.
    const auto shown = m_shown.lock();
    const auto protocols = UserProtocols();
    std::shared_ptr<cProtocolItem> chosen;
    int chosenPosition = 0;
    {
        UpdatesOff updates(m_combo);
        const QSignalBlocker silent(m_combo);
        m_combo->clear();
        for (int i = 1; i <= protocols->Count(); ++i) {
            const auto protocol = protocols->Item(i);
            m_combo->addItem(protocol->ProtocolName(), i);
            if (shown && protocol == shown) {
                chosen = protocol;
                chosenPosition = i;
            }
        }
        // Fallback to the default item at the position the collection reports for it. With neither
        // a shown item nor a default, chosenPosition stays 0 and setCurrentIndex(-1) leaves
        // nothing selected.
        if (!chosen && (chosen = protocols->GetDefaultItem()))
            chosenPosition = protocols->PositionOf(chosen.get());
        m_combo->setCurrentIndex(chosenPosition - 1);
    }
    // Tag and weak reference are set after the silent block ends and before the loader or clearer
    // runs.
    m_tag = QString::number(chosen ? chosenPosition : -1);
    m_shown = chosen;
    if (chosen)
        m_load(chosen);
    else
        m_clear();
}

void ProtocolList::ReloadShown()
{
    // Goes by the tag, not by the combo's current entry.
    const auto protocol = UserProtocols()->Item(static_cast<qint16>(m_tag.toInt()));
    m_shown = protocol;
    m_load(protocol);
}

std::shared_ptr<const cProtocolSteps> ProtocolList::ChosenSteps() const
{
    // ChosenPosition throws AppError 381 before the collection is touched when nothing is chosen.
    return UserProtocols()->Item(ChosenPosition())->Steps();
}
