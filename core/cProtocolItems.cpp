/*
 * Adds, finds and tests protocols in the list. ExistsEx counts positions from 1, so position 0
 * skips nothing and Exists checks every protocol.
 */
#include "cProtocolItems.h"

cProtocolItems::Ptr cProtocolItems::AddNew(Ptr member, const QString &key)
{
    if (!member)
        member = std::make_shared<cProtocolItem>();
    return Base::AddNew(member, key);
}

bool cProtocolItems::Exists(const QString &name) const
{
    return ExistsEx(name, 0);
}

bool cProtocolItems::ExistsEx(const QString &name, int position) const
{
    int current = 0;
    for (const auto &item : *this) {
        // With protocols A, B, A and position 1, only the first A is skipped, so the third still
        // matches and the result is true.
        ++current;
        if (current != position && item->ProtocolName() == name)
            return true;
    }
    return false;
}

cProtocolItems::Ptr cProtocolItems::GetDefaultItem() const
{
    return FindIf([](const cProtocolItem &item) { return item.IsDefault(); });
}

cProtocolItems::Ptr cProtocolItems::Add(const QString &protocolName, bool isDefault, const QString &key)
{
    auto item = std::make_shared<cProtocolItem>();
    item->SetProtocolName(protocolName);
    item->SetIsDefault(isDefault);
    return Base::AddNew(item, key);
}
