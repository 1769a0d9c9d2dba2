/*
 * Creates the modality preset collection lazily and clears the user's identity at logout.
 */
#include "cUser.h"

std::shared_ptr<cModalityPresets> cUser::ModalityPresets()
{
    // A null passed to SetModalityPresets is also replaced by an empty collection on the next
    // read.
    if (!m_modalityPresets)
        m_modalityPresets = std::make_shared<cModalityPresets>();
    return m_modalityPresets;
}

void cUser::Logout()
{
    m_userName.clear();
    m_familyName.clear();
    m_givenName.clear();
    m_middleName.clear();
    m_namePrefix.clear();
    m_nameSuffix.clear();
    m_userDir.clear();
    m_userId = 0;
}
