#pragma once

#include <LoginFixture.h>

#include <AppState.h>
#include <LoginSequence.h>
#include <SiblingPrograms.h>
#include <cPrinters.h>

#include <ScriptedMessageService.h>

// The login fixture with alice logged in (the options and the preferences
// belong to a session) and dialogs played by scripts.
class ConfigFixture : public LoginFixture
{
protected:
    void SetUp() override
    {
        LoginFixture::SetUp();
        auto service = std::make_unique<ScriptedMessageService>();
        scripted = service.get();
        messages = scripted;
        SetMessageService(std::move(service));
        gPrinters().Clear();
        ASSERT_EQ(LogIn(QStringLiteral("alice"), QStringLiteral("secret")), LoginResult::LoggedIn);
    }

    void TearDown() override
    {
        gPrinters().Clear();
        LoginFixture::TearDown();
    }

    // The number of rows a statement on the users database finds.
    int usersCount(const QString &sql, const QVariantList &params = {})
    {
        DbConnection db;
        db.SetDatabasePath(usersDatabase());
        return db.Scalar(sql, params).value_or(QVariant(0)).toInt();
    }

    // The texts of the message boxes shown so far, then forgets them.
    QStringList takeMessages()
    {
        QStringList texts;
        for (const auto &m : messages->shown)
            texts << m.text;
        messages->shown.clear();
        return texts;
    }

    ScriptedMessageService *scripted = nullptr;
};
