#include "message_body_web_host.h"

#include "app/reading/message_body_pages.h"

#include <QBuffer>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

namespace corvane {

namespace {

class PageSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        const auto found = messageBodyPages().find(job->requestUrl());
        if (!found || job->requestMethod() != "GET") {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto* buffer = new QBuffer(job);
        buffer->setData(found->content);
        job->reply(found->mimeType, buffer);
    }
};

class PageRequestInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const bool navigation = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
        if (!messageBodyPages().allows(info.requestUrl(), info.firstPartyUrl(), navigation))
            info.block(true);
    }
};

// The engine learns its URL schemes before it starts, which is when the first web view or
// profile is made. This plugin is loaded while MessageBody.qml's imports are resolved,
// before any of its objects exist, so registering as the library loads is early enough.
void registerMessageBodyScheme()
{
    QWebEngineUrlScheme page(MessageBodyPages::scheme);
    page.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // Not local: the engine's file-access rules are not what guards these pages, the
    // interceptor is. No access from other origins.
    page.setFlags(QWebEngineUrlScheme::NoAccessAllowed);
    QWebEngineUrlScheme::registerScheme(page);
}
Q_CONSTRUCTOR_FUNCTION(registerMessageBodyScheme)

} // namespace

MessageBodyWebHost::MessageBodyWebHost(QObject* parent)
    : QObject(parent)
    , m_profile(new QQuickWebEngineProfile(this))
{
    // Off the record: cookies, cache and site data stay in memory and go with the profile.
    m_profile->setOffTheRecord(true);
    m_profile->setHttpCacheType(QQuickWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QQuickWebEngineProfile::NoPersistentCookies);
    m_profile->installUrlSchemeHandler(MessageBodyPages::scheme, new PageSchemeHandler(this));
    m_profile->setUrlRequestInterceptor(new PageRequestInterceptor(this));
}

MessageBodyWebHost::~MessageBodyWebHost() = default;

bool MessageBodyWebHost::isSamePage(const QUrl& target, const QUrl& shown)
{
    return target.adjusted(QUrl::RemoveFragment) == shown.adjusted(QUrl::RemoveFragment);
}

} // namespace corvane
