/*
 * Registers C++ classes by hand under one module name and version, once per process, as types that
 * QML can name but not instantiate.
 */
#include "app/qml_types.h"

#include "app/keys/security_key_view_model.h"
#include "app/login/login_view_model.h"
#include "app/mailview/main_view_model.h"
#include "app/mailview/message_list_model.h"
#include "app/shell/app_shell.h"
#include "app/shell/snack_bar.h"
#include "app/theme/theme.h"

#include <QQmlEngine>

namespace corvane {

void registerQmlTypes()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    // Views must import this exact name; the 1, 0 in each call below is the version the type
    // belongs to.
    constexpr const char* uri = "Corvane.ViewModels";
    // QML reports this text as the error when a view tries to create one of these types.
    const QString madeInCpp = QStringLiteral("made by the program, not in QML");
    qmlRegisterUncreatableType<AppShell>(uri, 1, 0, "AppShell", madeInCpp);
    qmlRegisterUncreatableType<LoginViewModel>(uri, 1, 0, "LoginViewModel", madeInCpp);
    qmlRegisterUncreatableType<SecurityKeyViewModel>(uri, 1, 0, "SecurityKeyViewModel", madeInCpp);
    qmlRegisterUncreatableType<MainViewModel>(uri, 1, 0, "MainViewModel", madeInCpp);
    qmlRegisterUncreatableType<MessageListModel>(uri, 1, 0, "MessageListModel", madeInCpp);
    qmlRegisterUncreatableType<SnackBar>(uri, 1, 0, "SnackBar", madeInCpp);
    qmlRegisterUncreatableType<Theme>(uri, 1, 0, "Theme", madeInCpp);
}

} // namespace corvane
