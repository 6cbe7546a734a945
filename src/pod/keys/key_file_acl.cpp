#include "pod/keys/key_file_acl.h"

#include "pod/keys/key_file_urls.h"

namespace corvane::pod {

QByteArray keyFileAclDocument(const QUrl& file, const QString& ownerWebId, bool publicRead)
{
    const QString target = urlText(file);
    QString text = QStringLiteral(
                       "@prefix acl: <http://www.w3.org/ns/auth/acl#> .\n"
                       "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
                       "\n"
                       "<#owner>\n"
                       "    a acl:Authorization ;\n"
                       "    acl:agent <%1> ;\n"
                       "    acl:accessTo <%2> ;\n"
                       "    acl:mode acl:Read, acl:Write, acl:Control .\n")
                       .arg(urlText(QUrl(ownerWebId)), target);
    if (publicRead) {
        text += QStringLiteral(
                    "\n"
                    "<#public>\n"
                    "    a acl:Authorization ;\n"
                    "    acl:agentClass foaf:Agent ;\n"
                    "    acl:accessTo <%1> ;\n"
                    "    acl:mode acl:Read .\n")
                    .arg(target);
    }
    return text.toUtf8();
}

} // namespace corvane::pod
