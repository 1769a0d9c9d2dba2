#pragma once

#include <QString>

#include <functional>
#include <memory>

class QComboBox;
class cProtocolItem;
class cProtocolItems;
class cProtocolSteps;

// The current user's hanging protocols; throws AppError 91 without a user.
std::shared_ptr<cProtocolItems> UserProtocols();

// The protocol bar's list of the user's protocols (cboCurProt). Each entry
// carries the protocol's 1-based position at the time the list was filled;
// the tag holds, as text, the position of the protocol the strip shows
// ("-1" before any was loaded). Loading a protocol into the strip is the
// loader's.
class ProtocolList
{
public:
    using Loader = std::function<void(const std::shared_ptr<cProtocolItem> &)>;
    using Clearer = std::function<void()>;

    // `clear` empties the strip when no protocol is left to show.
    ProtocolList(QComboBox *combo, Loader load, Clearer clear);

    QString Tag() const { return m_tag; }
    // Refills the list in the user's order and loads every default protocol
    // in turn (the last one stays chosen); without one nothing is chosen.
    // Errors end the filling and pass to the caller.
    void Fill();
    // The selection event of entry `entry`: loads its protocol unless it is
    // the one shown. Errors pass to the caller.
    void Choose(int entry);
    // Refills the list from the user's protocols after they were changed:
    // the protocol shown before stays chosen (by identity, wherever it
    // moved), else the default one, else none; the chosen one is reloaded,
    // without one the strip is emptied.
    void Refill();
    // Reloads the protocol the tag names.
    void ReloadShown();
    // The steps of the protocol of the chosen entry; throws AppError 381
    // when no entry is chosen.
    std::shared_ptr<const cProtocolSteps> ChosenSteps() const;

private:
    int ChosenPosition() const;

    QComboBox *m_combo;
    Loader m_load;
    Clearer m_clear;
    QString m_tag = QStringLiteral("-1");
    std::weak_ptr<cProtocolItem> m_shown;
};
