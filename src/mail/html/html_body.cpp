/*
 * Turns the HTML of a message into a complete page that loads only what the caller's options
 * permit. rewriteHtmlBody parses the input, then one Rewriter walks the head and after it the
 * body, appending markup to strings. URLs that load by themselves, from style sheets, images or
 * backgrounds, go through loadable, while link targets go through linkTarget. Along the way the
 * Rewriter notes blocked remote content and the schemes of embedded images. Both notes are
 * complete only after the two walks, so the page's content policy and the result are put together
 * last.
 */
#include "mail/html/html_body.h"

#include "model/html_document.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <cmath>

// gumbo parses; the tree is written back by the small serializer below (gumbo has none).
// Only elements and attributes that pass the rules are written, every text is escaped
// except style sheets, which are rewritten token by token, and comments are dropped, so
// what the web view parses again is what was checked here.

namespace corvane {
namespace {

// Deeper than the nesting guard lets gumbo build; a backstop for the recursive writer.
constexpr int kMaxDepth = 2048;
// Larger image sizes are not sizes anyone means; they only make the layout hard.
constexpr double kMaxImageSize = 100000;

// ---------------------------------------------------------------------------------------
// URLs

enum class UrlKind {
    Relative,   // no scheme: a fragment, a path
    Data,       // data:
    ContentId,  // cid:, a part of the message
    Web,        // http:, https:, or scheme-relative "//host"
    Never,      // file:, UNC paths, drive letters, javascript:, vbscript:
    Other,      // any other scheme (mailto:, tel:, ...)
};

struct Url {
    UrlKind kind = UrlKind::Relative;
    QString text;  // as a browser reads it: tabs and line breaks removed, ends trimmed
};

// ASCII only on purpose: QChar::isLetter also accepts letters of other scripts, which can start
// neither a URL scheme nor a tag name.
bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Sorts a URL by what fetching it would mean, after the clean-up browsers do themselves. Without
// that clean-up "java", a line break and "script:x" would pass as a relative path; with it the
// text is "javascript:x" and the kind is Never. Callers must write the returned text and not the
// raw input, so that what was judged is also what gets loaded.
Url classifyUrl(QStringView raw)
{
    Url url;
    url.text.reserve(raw.size());
    for (const QChar c : raw) {
        if (c != u'\t' && c != u'\n' && c != u'\r')
            url.text += c;
    }
    qsizetype begin = 0;
    qsizetype end = url.text.size();
    while (begin < end && url.text.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && url.text.at(end - 1).unicode() <= 0x20)
        --end;
    url.text = url.text.sliced(begin, end - begin);
    const QString& t = url.text;

    const auto isSlash = [](QChar c) { return c == u'/' || c == u'\\'; };
    if (t.size() >= 2 && isSlash(t.at(0)) && isSlash(t.at(1))) {
        if (t.at(0) == u'/' && t.at(1) == u'/') {
            url.kind = UrlKind::Web;
            url.text.prepend(QLatin1String("https:"));
        } else {
            url.kind = UrlKind::Never;  // \\host\share
        }
        return url;
    }
    // Finds the end of a possible scheme: a letter, then letters, digits, "+", "-" or ".". The
    // colon must follow at once. In "a/b:c" the scan stops at the slash, so the URL is relative,
    // while "C:\x" yields the one-letter scheme "c", which is treated as a drive letter.
    qsizetype i = 0;
    if (!t.isEmpty() && isAsciiLetter(t.at(0))) {
        while (i < t.size() && (isAsciiLetter(t.at(i)) || isAsciiDigit(t.at(i)) || t.at(i) == u'+' || t.at(i) == u'-'
                                || t.at(i) == u'.'))
            ++i;
    }
    if (i == 0 || i >= t.size() || t.at(i) != u':') {
        url.kind = UrlKind::Relative;
        return url;
    }
    const QString scheme = t.first(i).toLower();
    if (scheme == u"http" || scheme == u"https")
        url.kind = UrlKind::Web;
    else if (scheme == u"data")
        url.kind = UrlKind::Data;
    else if (scheme == u"cid")
        url.kind = UrlKind::ContentId;
    else if (scheme.size() == 1 || scheme == u"file" || scheme == u"javascript" || scheme == u"vbscript")
        url.kind = UrlKind::Never;
    else
        url.kind = UrlKind::Other;
    return url;
}

// Gives the lower-case text before the first colon, or an empty string when there is none or it
// comes first. The characters are not checked here; loadable does that before it uses the result.
QString schemeOf(const QString& url)
{
    const qsizetype colon = url.indexOf(u':');
    return colon > 0 ? url.first(colon).toLower() : QString();
}

QString formatLength(double value)
{
    // Two decimals, always with a point whatever the locale, as CSS needs. The trailing zeros go
    // first and the point after them, so the zeros of whole numbers survive: 100 gives "100.00",
    // then "100.", then "100", and 12.5 gives "12.5".
    QString text = QString::number(value, 'f', 2);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

// ---------------------------------------------------------------------------------------
// Escaping

void appendEscaped(QString& out, QStringView text, bool attribute)
{
    // The ampersand must be escaped too, or text that shows "&lt;" to the reader would turn into a
    // real "<" when the page is parsed. Double quotes matter only inside attributes, which are
    // written here with double quotes throughout; in text they fall through and stay as they are.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        case 0xA0: out += QLatin1String("&nbsp;"); break;
        case u'"':
            if (attribute) {
                out += QLatin1String("&quot;");
                break;
            }
            [[fallthrough]];
        default: out += c;
        }
    }
}

// Writes a decoded value as a double-quoted CSS string. The space that ends each hexadecimal
// escape is part of it: "<b" becomes "\3c b", whereas without the space the "b" would be read as a
// third digit. Angle brackets are escaped because the string may end up inside a style element.
QString cssString(QStringView value)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'"': out += QLatin1String("\\\""); break;
        case u'\\': out += QLatin1String("\\\\"); break;
        case u'\n': out += QLatin1String("\\a "); break;
        case u'\r': out += QLatin1String("\\d "); break;
        case u'\f': out += QLatin1String("\\c "); break;
        case u'<': out += QLatin1String("\\3c "); break;
        case u'>': out += QLatin1String("\\3e "); break;
        default: out += c;
        }
    }
    out += u'"';
    return out;
}

// ---------------------------------------------------------------------------------------
// CSS tokens, as far as URLs need them: comments, strings, escapes, identifiers, url().

bool isCssNewline(QChar c)
{
    return c == u'\n' || c == u'\r' || c == u'\f';
}

bool isCssSpace(QChar c)
{
    return c == u' ' || c == u'\t' || isCssNewline(c);
}

bool isHexDigit(QChar c)
{
    return isAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

char32_t hexValue(QChar c)
{
    if (isAsciiDigit(c))
        return c.unicode() - u'0';
    // Setting bit 0x20 folds upper case to lower, so "F" (0x46) becomes "f" (0x66) and gives 15.
    // Valid only for characters that isHexDigit accepts.
    return (c.unicode() | 0x20) - u'a' + 10;
}

bool isIdentChar(QChar c)
{
    return isAsciiLetter(c) || isAsciiDigit(c) || c == u'-' || c == u'_' || c.unicode() >= 0x80;
}

bool isValidEscape(QStringView css, qsizetype i)
{
    // A backslash before a line break is no escape, and neither is one at the very end of the
    // text. The bounds test comes first, so an index at or past the end gives false.
    return i + 1 < css.size() && css.at(i) == u'\\' && !isCssNewline(css.at(i + 1));
}

// Tells whether an identifier begins at css[i], which must be a valid index. For a hyphen the next
// character decides: "--x" and "-moz" begin one, "-5" does not. The recursion goes one level deep
// at most, since a second hyphen answers at once.
bool startsIdent(QStringView css, qsizetype i)
{
    const QChar c = css.at(i);
    if (isAsciiLetter(c) || c == u'_' || c.unicode() >= 0x80)
        return true;
    if (c == u'\\')
        return isValidEscape(css, i);
    if (c == u'-' && i + 1 < css.size())
        return css.at(i + 1) == u'-' || startsIdent(css, i + 1);
    return false;
}

// css[i] is a backslash starting a valid escape; appends what it stands for.
qsizetype consumeEscape(QStringView css, qsizetype i, QString& decoded)
{
    ++i;
    if (i >= css.size()) {
        decoded += QChar(QChar::ReplacementCharacter);
        return i;
    }
    if (!isHexDigit(css.at(i))) {
        decoded += css.at(i);
        return i + 1;
    }
    char32_t code = 0;
    // Six digits are the most an escape may have, so the value stays within 0xFFFFFF and cannot
    // overflow; the range is checked below.
    for (int digits = 0; digits < 6 && i < css.size() && isHexDigit(css.at(i)); ++digits, ++i)
        code = code * 16 + hexValue(css.at(i));
    // One white-space character after the digits belongs to the escape, and a CR LF pair counts as
    // one. Thus "\75 rl" decodes to "url" and not to "u rl".
    if (i < css.size() && isCssSpace(css.at(i))) {
        if (css.at(i) == u'\r' && i + 1 < css.size() && css.at(i + 1) == u'\n')
            ++i;
        ++i;
    }
    // Zero, surrogates and values past the last Unicode code point have no character of their own;
    // CSS reads them as the replacement character.
    if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        code = QChar::ReplacementCharacter;
    decoded += QString::fromUcs4(&code, 1);
    return i;
}

// Appends the identifier with its escapes resolved and returns the index after it. Callers compare
// the decoded name but copy the original characters to the output, so spelling is kept while "\75
// rl(" is still recognised as "url(". If no identifier starts at i, nothing is appended and i
// comes back unchanged.
qsizetype consumeIdent(QStringView css, qsizetype i, QString& name)
{
    while (i < css.size()) {
        if (isIdentChar(css.at(i)))
            name += css.at(i++);
        else if (isValidEscape(css, i))
            i = consumeEscape(css, i, name);
        else
            break;
    }
    return i;
}

// css[i] is the opening quote.
qsizetype consumeString(QStringView css, qsizetype i, QString& value)
{
    const QChar quote = css.at(i++);
    while (i < css.size()) {
        const QChar c = css.at(i);
        if (c == quote)
            return i + 1;
        if (isCssNewline(c))
            return i;  // a bad string ends before the line break
        if (c == u'\\') {
            if (i + 1 >= css.size())
                return i + 1;
            if (isCssNewline(css.at(i + 1))) {
                // A backslash before a line break continues the string and adds nothing to its
                // value. Two characters are skipped, or three when the break is CR LF.
                i += (css.at(i + 1) == u'\r' && i + 2 < css.size() && css.at(i + 2) == u'\n') ? 3 : 2;
                continue;
            }
            i = consumeEscape(css, i, value);
            continue;
        }
        value += c;
        ++i;
    }
    return i;
}

qsizetype skipCssSpace(QStringView css, qsizetype i)
{
    while (i < css.size() && isCssSpace(css.at(i)))
        ++i;
    return i;
}

// After "url(": the argument, quoted or not, and the index past ")". `ok` is false for what
// CSS reads as a bad URL (which loads nothing).
qsizetype consumeUrlArgument(QStringView css, qsizetype i, QString& value, bool& ok)
{
    ok = true;
    i = skipCssSpace(css, i);
    if (i < css.size() && (css.at(i) == u'"' || css.at(i) == u'\'')) {
        // Only white space may stand between the closing quote and the parenthesis. With anything
        // else there, as in url("a" b), the check for ")" below fails and the whole argument
        // counts as bad.
        i = skipCssSpace(css, consumeString(css, i, value));
    } else {
        while (i < css.size() && css.at(i) != u')') {
            const QChar c = css.at(i);
            if (isCssSpace(c)) {
                i = skipCssSpace(css, i);
                break;
            }
            // Quotes, an opening parenthesis and a stray backslash are not allowed in an unquoted
            // URL. The value collected so far is then meaningless, and callers must look at ok
            // before using it.
            if (c == u'"' || c == u'\'' || c == u'(' || (c == u'\\' && !isValidEscape(css, i))) {
                ok = false;
                break;
            }
            if (c == u'\\')
                i = consumeEscape(css, i, value);
            else
                value += css.at(i++);
        }
    }
    if (i < css.size() && css.at(i) == u')')
        return i + 1;
    // Reached after a bad character and also when the text ends before the closing parenthesis. An
    // escaped ")" does not end the skip, so copying resumes where a CSS parser would resume too.
    ok = false;
    // Skip the rest of the bad URL, escapes included, as CSS does.
    while (i < css.size() && css.at(i) != u')')
        i += isValidEscape(css, i) ? 2 : 1;
    return i < css.size() ? i + 1 : i;
}

// ---------------------------------------------------------------------------------------

bool hasChildElements(const GumboNode* node)
{
    const GumboVector& children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        // Text and comments do not count as children here. The node must be an element, because
        // the child list is read from the element part of gumbo's union.
        const auto type = static_cast<const GumboNode*>(children.data[i])->type;
        if (type == GUMBO_NODE_ELEMENT || type == GUMBO_NODE_TEMPLATE)
            return true;
    }
    return false;
}

const GumboAttribute* attribute(const GumboNode* node, const char* name)
{
    return gumbo_get_attribute(&node->v.element.attributes, name);
}

// Keeps a missing attribute (nullopt) apart from one with an empty value. The image writer relies
// on this: an empty alt is still written, a missing one is not.
std::optional<QString> attributeValue(const GumboNode* node, const char* name)
{
    const GumboAttribute* a = attribute(node, name);
    if (!a)
        return std::nullopt;
    return QString::fromUtf8(a->value);
}

// Finds elements whose own inline style hides their text with a zero font size, a common way to
// carry invisible preview text. One that has child elements is kept, since a child can set a
// visible size of its own.
bool _hasZeroFontSize(const GumboNode* node)
{
    const std::optional<QString> style = attributeValue(node, "style");
    if (!style)
        return false;
    const QString size = _parseInlineStyle(*style).value(QStringLiteral("font-size"));
    static const QStringList zero{QStringLiteral("0"), QStringLiteral("0px"), QStringLiteral("0.0"),
                                  QStringLiteral("0.0px")};
    return zero.contains(size) && !hasChildElements(node);
}

// These elements disappear together with everything inside them, because element() returns before
// it visits their children. A tag whose content should stay needs a case of its own there, as the
// form has.
bool isDropped(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_SCRIPT: case GUMBO_TAG_NOSCRIPT: case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_IFRAME: case GUMBO_TAG_FRAME: case GUMBO_TAG_FRAMESET: case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_OBJECT: case GUMBO_TAG_EMBED: case GUMBO_TAG_APPLET: case GUMBO_TAG_PARAM: case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_AUDIO: case GUMBO_TAG_VIDEO: case GUMBO_TAG_SOURCE: case GUMBO_TAG_TRACK: case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_BASE: case GUMBO_TAG_META: case GUMBO_TAG_MENUITEM:
    case GUMBO_TAG_INPUT: case GUMBO_TAG_BUTTON: case GUMBO_TAG_SELECT: case GUMBO_TAG_DATALIST:
    case GUMBO_TAG_OPTGROUP: case GUMBO_TAG_OPTION: case GUMBO_TAG_TEXTAREA: case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_ISINDEX: case GUMBO_TAG_SVG: case GUMBO_TAG_MATH:
        return true;
    default:
        return false;
    }
}

// Elements written without content or an end tag. Other void elements, such as input and meta,
// need no entry because isDropped removes them earlier, and link has its own writer.
bool isVoid(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_AREA: case GUMBO_TAG_BASEFONT: case GUMBO_TAG_BR: case GUMBO_TAG_COL: case GUMBO_TAG_HR:
    case GUMBO_TAG_IMG: case GUMBO_TAG_WBR:
        return true;
    default:
        return false;
    }
}

// Attributes that load, submit, ping or re-target by themselves, and the ones handled apart.
bool isDroppedAttribute(const QString& name)
{
    static const QSet<QString> names{
        QStringLiteral("src"), QStringLiteral("srcset"), QStringLiteral("srcdoc"), QStringLiteral("imagesrcset"),
        QStringLiteral("action"), QStringLiteral("formaction"), QStringLiteral("ping"), QStringLiteral("poster"),
        QStringLiteral("manifest"), QStringLiteral("dynsrc"), QStringLiteral("lowsrc"), QStringLiteral("http-equiv"),
        QStringLiteral("codebase"), QStringLiteral("classid"), QStringLiteral("archive"), QStringLiteral("data"),
        QStringLiteral("icon"), QStringLiteral("xmlns"), QStringLiteral("href"), QStringLiteral("style"),
        QStringLiteral("background")};
    // Expects the name in lower case, as gumbo delivers it. The "on" prefix covers event handlers
    // without a list of them, at the price of any other attribute that begins with these letters.
    return names.contains(name) || name.startsWith(u"on");
}

// Names are written without escaping, so a space, quote, "=" or ">" in one could change the markup
// around it. The same test guards the schemes that go into the content policy, where a space or
// semicolon would start a new entry.
bool isWritableName(QStringView name)
{
    if (name.isEmpty() || !isAsciiLetter(name.at(0)))
        return false;
    for (const QChar c : name) {
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != u'-' && c != u'_')
            return false;
    }
    return true;
}

// Writes one document. node, element and children call each other down the tree, and all of them
// append to the string they are given. The public results accumulate over all calls and are never
// reset, so use a new object for each document. The options are held by reference and must outlive
// it.
class Rewriter {
public:
    explicit Rewriter(const HtmlBodyOptions& options) : options_(options) {}

    // Set once a web URL is refused because remote content is off; other refused URLs leave it
    // alone.
    bool blocked = false;
    QSet<QString> imageSchemes;  // schemes of resolved cid: URLs

    void node(QString& out, const GumboNode* node, int depth);
    QString css(QStringView text);

private:
    std::optional<QString> loadable(QStringView raw);
    std::optional<QString> linkTarget(QStringView raw);
    void element(QString& out, const GumboNode* node, int depth);
    void image(QString& out, const GumboNode* node);
    void stylesheetLink(QString& out, const GumboNode* node);
    void attributes(QString& out, const GumboNode* node);
    void children(QString& out, const GumboNode* node, int depth);

    const HtmlBodyOptions& options_;
};

// The URL to write for something that loads by itself, or nothing when it must not load.
std::optional<QString> Rewriter::loadable(QStringView raw)
{
    const Url url = classifyUrl(raw);
    switch (url.kind) {
    case UrlKind::Data:
        return url.text;
    case UrlKind::Web:
        if (options_.allowRemoteContent)
            return url.text;
        // Noted only for web URLs, the one kind that would load if the user allowed remote
        // content.
        blocked = true;
        return std::nullopt;
    case UrlKind::ContentId: {
        if (!options_.resolveContentId)
            return std::nullopt;
        // Skips the four characters of "cid:" and undoes percent encoding, then removes angle
        // brackets, so "cid:%3Cimg1@x%3E" asks for "img1@x". The resolver must know its ids in
        // that bare form.
        QString id = QUrl::fromPercentEncoding(url.text.sliced(4).toUtf8()).trimmed();
        if (id.startsWith(u'<') && id.endsWith(u'>'))
            id = id.sliced(1, id.size() - 2);
        const QString resolved = options_.resolveContentId(id);
        if (resolved.isEmpty())
            return std::nullopt;
        // The content policy has to name the scheme of each resolved URL, or the page would refuse
        // the image. "data" is left out because the policy lists it already.
        const QString scheme = schemeOf(resolved);
        if (isWritableName(scheme) && scheme != u"data")
            imageSchemes.insert(scheme);
        return resolved;
    }
    case UrlKind::Relative:  // nothing of the message lives beside the page
    case UrlKind::Never:
    case UrlKind::Other:
        return std::nullopt;
    }
    return std::nullopt;
}

// Link targets are opened by the link opener, never loaded in the page.
std::optional<QString> Rewriter::linkTarget(QStringView raw)
{
    const Url url = classifyUrl(raw);
    if (url.kind == UrlKind::Never || url.kind == UrlKind::Data)
        return std::nullopt;
    return url.text;
}

// Copies CSS token by token and replaces the URLs in it, for whole style sheets and for style
// attributes alike. Each branch consumes one token, so "url(" inside a string or comment is never
// taken for a function. Names are compared after decoding, so escapes cannot hide one.
QString Rewriter::css(QStringView text)
{
    QString out;
    out.reserve(text.size());
    bool namespacePrelude = false;  // "@namespace ... ;" names a namespace, never fetched
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c == u';' || c == u'{' || c == u'}')
            namespacePrelude = false;
        // The at-keyword is read as a whole to recognise @namespace. Its flag lasts until the next
        // ";", "{" or "}", or until another at-keyword sets it anew.
        if (c == u'@' && i + 1 < text.size() && startsIdent(text, i + 1)) {
            QString name;
            const qsizetype end = consumeIdent(text, i + 1, name);
            namespacePrelude = name.compare(u"namespace", Qt::CaseInsensitive) == 0;
            out += text.sliced(i, end - i);
            i = end;
            continue;
        }
        if (c == u'/' && i + 1 < text.size() && text.at(i + 1) == u'*') {
            const qsizetype close = text.indexOf(QLatin1String("*/"), i + 2);
            i = close < 0 ? text.size() : close + 2;
            out += u' ';
            continue;
        }
        if (c == u'"' || c == u'\'') {
            QString value;
            const qsizetype end = consumeString(text, i, value);
            // The decoded value is what gets classified, so an escaped "http:" is noticed too. A
            // string that names nothing to fetch, such as generated content, is copied in its
            // original spelling.
            const Url url = classifyUrl(value);
            // Strings are URLs in @import, image-set() and src(); only those that name
            // something to fetch are looked at.
            if (!namespacePrelude
                && (url.kind == UrlKind::Web || url.kind == UrlKind::ContentId || url.kind == UrlKind::Never)) {
                const std::optional<QString> kept = loadable(value);
                out += kept ? cssString(*kept) : QStringLiteral("\"\"");
            } else {
                out += text.sliced(i, end - i);
            }
            i = end;
            continue;
        }
        if (startsIdent(text, i)) {
            QString name;
            const qsizetype end = consumeIdent(text, i, name);
            if (!namespacePrelude && end < text.size() && text.at(end) == u'('
                && name.compare(u"url", Qt::CaseInsensitive) == 0) {
                QString value;
                bool ok = true;
                i = consumeUrlArgument(text, end + 1, value, ok);
                const std::optional<QString> kept = ok ? loadable(value) : std::nullopt;
                out += kept ? QStringLiteral("url(") + cssString(*kept) + u')' : QStringLiteral("none");
                continue;
            }
            out += text.sliced(i, end - i);
            i = end;
            continue;
        }
        if (c == u'\\' && isValidEscape(text, i)) {
            out += text.sliced(i, 2);
            i += 2;
            continue;
        }
        out += c;
        ++i;
    }
    // A style sheet is raw text in the page: no "<" in it, so nothing in it can be read as a
    // tag, even by a parser that does not see the style element open (it stands for itself
    // in strings and is no CSS token elsewhere).
    out.replace(u'<', QLatin1String("\\3c "));
    return out;
}

void Rewriter::node(QString& out, const GumboNode* node, int depth)
{
    switch (node->type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA:
        appendEscaped(out, QString::fromUtf8(node->v.text.text), false);
        break;
    case GUMBO_NODE_ELEMENT:
        element(out, node, depth);
        break;
    default:  // comments (and what they may hide for old renderers), templates
        break;
    }
}

void Rewriter::children(QString& out, const GumboNode* node, int depth)
{
    const GumboVector& list = node->v.element.children;
    for (unsigned i = 0; i < list.length; ++i)
        this->node(out, static_cast<const GumboNode*>(list.data[i]), depth + 1);
}

void Rewriter::element(QString& out, const GumboNode* node, int depth)
{
    const GumboElement& e = node->v.element;
    // All reasons to leave out an element are tested before anything is written, so no start tag
    // can be left without its end tag. The namespace test also removes SVG and MathML content.
    if (depth > kMaxDepth || e.tag_namespace != GUMBO_NAMESPACE_HTML || isDropped(e.tag) || _hasZeroFontSize(node))
        return;
    QString name;
    switch (e.tag) {
    // The text is joined before it is rewritten, because a token could span two text nodes. It
    // goes out without HTML escaping, since a parser does not decode entities inside a style
    // element.
    case GUMBO_TAG_STYLE: {
        QByteArray text;
        for (unsigned i = 0; i < e.children.length; ++i) {
            const auto* child = static_cast<const GumboNode*>(e.children.data[i]);
            if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE)
                text += child->v.text.text;
        }
        out += QLatin1String("<style>") + css(QString::fromUtf8(text)) + QLatin1String("</style>");
        return;
    }
    case GUMBO_TAG_LINK:
        stylesheetLink(out, node);
        return;
    case GUMBO_TAG_IMG:
        image(out, node);
        return;
    case GUMBO_TAG_FORM:
        children(out, node, depth);  // the form goes, its content stays
        return;
    // A parser takes the content of xmp and plaintext literally, so the escaped "&lt;" written for
    // their text would show as such, and plaintext would even swallow its own end tag. In a pre
    // element the escapes are decoded again.
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_PLAINTEXT:
    case GUMBO_TAG_LISTING:
        name = QStringLiteral("pre");
        break;
    case GUMBO_TAG_UNKNOWN: {
        // Gumbo has no name for an unknown tag, so it is cut out of the source text; this works on
        // a copy and leaves the tree alone. "<O:P>" gives "o:p", whose colon makes it unwritable,
        // so only its children are written.
        GumboStringPiece original = e.original_tag;
        gumbo_tag_from_original_text(&original);
        name = QString::fromUtf8(original.data, static_cast<qsizetype>(original.length)).toLower();
        if (!isWritableName(name)) {
            children(out, node, depth);
            return;
        }
        break;
    }
    default:
        name = QString::fromLatin1(gumbo_normalized_tagname(e.tag));
        break;
    }
    out += u'<' + name;
    attributes(out, node);
    out += u'>';
    // An end tag would do harm here: parsers read "</br>" as a second line break.
    if (isVoid(e.tag))
        return;
    children(out, node, depth);
    out += QLatin1String("</") + name + u'>';
}

void Rewriter::attributes(QString& out, const GumboNode* node)
{
    const GumboElement& e = node->v.element;
    // Escaping for the attribute comes last, on top of any CSS escaping, so the quotes that
    // cssString adds arrive as "&quot;" and do not end the attribute.
    const auto write = [&out](const QString& name, QStringView value) {
        out += u' ' + name + QLatin1String("=\"");
        appendEscaped(out, value, true);
        out += u'"';
    };
    for (unsigned i = 0; i < e.attributes.length; ++i) {
        const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
        const QString name = QString::fromUtf8(a->name);
        // Drops namespaced attributes such as xlink:href, and names that cannot be written back
        // unescaped.
        if (a->attr_namespace != GUMBO_ATTR_NAMESPACE_NONE || !isWritableName(name))
            continue;
        const QString value = QString::fromUtf8(a->value);
        if (name == u"style") {
            const QString rewritten = css(value).trimmed();
            if (!rewritten.isEmpty())
                write(name, rewritten);
        } else if (name == u"background") {
            if (const std::optional<QString> url = loadable(value))
                write(name, *url);
        } else if (name == u"href") {
            // On any other element an href is dropped, as it is no link to click there.
            if (e.tag == GUMBO_TAG_A || e.tag == GUMBO_TAG_AREA) {
                if (const std::optional<QString> target = linkTarget(value))
                    write(name, *target);
            }
        } else if (!isDroppedAttribute(name) && classifyUrl(value).kind != UrlKind::Never) {
            // Values of attributes not known to hold URLs are still classified, and one that reads
            // as a script, file or drive path takes its attribute with it.
            write(name, value);
        }
    }
}

// Writes an image anew from its source, alternative text and size; its other attributes and style
// declarations are not carried over.
void Rewriter::image(QString& out, const GumboNode* node)
{
    const std::optional<QString> src = attributeValue(node, "src");
    if (!src || src->trimmed().isEmpty())
        return;
    const QHash<QString, QString> style = _parseInlineStyle(attributeValue(node, "style").value_or(QString()));
    // The inline style wins over the attribute, as in a browser, even if its value is no pixel
    // length: with "width:50%" and width="600" no width is written, because 600 would be wrong
    // there.
    const auto length = [&](const char* name) {
        const QString key = QString::fromLatin1(name);
        if (style.contains(key))
            return _parsePixelLength(QStringView(style.value(key)));
        const std::optional<QString> attr = attributeValue(node, name);
        return attr ? _parsePixelLength(QStringView(*attr)) : std::nullopt;
    };
    QString box = QStringLiteral("vertical-align:middle");
    if (const std::optional<double> width = length("width"))
        box += QLatin1String(";width:") + formatLength(*width) + QLatin1String("px");
    if (const std::optional<double> height = length("height"))
        box += QLatin1String(";height:") + formatLength(*height) + QLatin1String("px");
    const std::optional<QString> alt = attributeValue(node, "alt");

    const std::optional<QString> url = loadable(*src);
    if (url) {
        out += QLatin1String("<img src=\"");
        appendEscaped(out, *url, true);
        out += u'"';
        if (alt) {
            out += QLatin1String(" alt=\"");
            appendEscaped(out, *alt, true);
            out += u'"';
        }
    } else {
        // What cannot load shows as an empty box of the image's size.
        out += QLatin1String("<span role=\"img\"");
        if (alt) {
            out += QLatin1String(" aria-label=\"");
            appendEscaped(out, *alt, true);
            out += u'"';
        }
        // Width and height have no effect on an inline span, so the box needs this to keep its
        // size. The style text holds only fixed words and formatted numbers, which is why it is
        // written unescaped.
        box += QLatin1String(";display:inline-block");
    }
    out += QLatin1String(" style=\"") + box + u'"' + u'>';
    if (!url)
        out += QLatin1String("</span>");
}

void Rewriter::stylesheetLink(QString& out, const GumboNode* node)
{
    const QStringList rel = attributeValue(node, "rel").value_or(QString()).toLower().split(
        QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    const std::optional<QString> href = attributeValue(node, "href");
    // The link's purpose is checked before loadable is called, so a remote icon alone does not
    // make the message count as having blocked content.
    if (!rel.contains(u"stylesheet") || !href || classifyUrl(*href).kind != UrlKind::Web)
        return;  // icons, prefetches and the like are not part of a message
    if (const std::optional<QString> url = loadable(*href)) {
        out += QLatin1String("<link rel=\"stylesheet\" href=\"");
        appendEscaped(out, *url, true);
        out += QLatin1String("\">");
    }
}

} // namespace

// Splits at every semicolon and at the first colon of each piece, without reading CSS tokens.
// Names become lower case, values keep their case. A later duplicate replaces an earlier one, but
// an empty value is ignored: "width:10px;width:" still gives "10px".
QHash<QString, QString> _parseInlineStyle(QStringView style)
{
    QHash<QString, QString> properties;
    for (const QStringView piece : style.split(u';')) {
        const qsizetype colon = piece.indexOf(u':');
        if (colon < 0)
            continue;
        const QString name = piece.first(colon).trimmed().toString().toLower();
        const QString value = piece.sliced(colon + 1).trimmed().toString();
        if (!name.isEmpty() && !value.isEmpty())
            properties.insert(name, value);
    }
    return properties;
}

// Accepts a plain number, as in a width attribute, or one followed by "px". "12", "12px" and "12
// px" give 12, while "50%" and "2em" give nothing.
std::optional<double> _parsePixelLength(std::optional<QStringView> text)
{
    if (!text)
        return std::nullopt;
    QString number = text->trimmed().toString();
    static const QRegularExpression pixels(QStringLiteral("^([0-9.]+)\\s*px$"));
    if (const QRegularExpressionMatch match = pixels.match(number); match.hasMatch())
        number = match.captured(1);
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return std::min(value, kMaxImageSize);
}

std::function<QString(const QString&)> contentIdMap(QHash<QString, QString> urls)
{
    // The returned function owns the map, so the caller's copy need not stay alive. An unknown id
    // gives an empty string, which loadable takes as "do not load".
    return [urls = std::move(urls)](const QString& contentId) { return urls.value(contentId); };
}

RewrittenHtmlBody rewriteHtmlBody(const QString& html, const HtmlBodyOptions& options)
{
    const HtmlDocument document(html);
    // The same object serves both walks, so a blocked image in the body and a blocked style sheet
    // in the head end up in one flag.
    Rewriter rewriter(options);

    QString head;
    if (const GumboNode* node = document.child(GUMBO_TAG_HEAD)) {
        // The children are written without the head element itself, because the page below
        // supplies its own head with the policy in it.
        const GumboVector& list = node->v.element.children;
        for (unsigned i = 0; i < list.length; ++i) {
            const auto* child = static_cast<const GumboNode*>(list.data[i]);
            if (child->type == GUMBO_NODE_ELEMENT)
                rewriter.node(head, child, 1);
        }
    }
    QString body;
    if (const GumboNode* node = document.child(GUMBO_TAG_BODY))
        rewriter.node(body, node, 1);

    // The page's own policy says the same again, for whatever the rules above missed.
    QString images = QStringLiteral("data:");
    // The order of a QSet is unspecified; sorting gives the same message the same policy text each
    // time.
    QStringList schemes(rewriter.imageSchemes.cbegin(), rewriter.imageSchemes.cend());
    schemes.sort();
    for (const QString& scheme : schemes)
        images += u' ' + scheme + u':';
    // The leading space lets this be appended to any source list, and when remote content is off
    // it adds nothing.
    const QString remote = options.allowRemoteContent ? QStringLiteral(" https: http:") : QString();
    // The rewritten sheets and style attributes are inline and would have no effect without
    // 'unsafe-inline'. The policy goes into a double-quoted attribute unescaped, so no part of it
    // may contain a double quote.
    const QString policy = QLatin1String("default-src 'none'; script-src 'none'; object-src 'none'; "
                                         "frame-src 'none'; form-action 'none'; base-uri 'none'; style-src 'unsafe-inline'")
        + remote + QLatin1String("; img-src ") + images + remote + QLatin1String("; font-src data:") + remote;

    RewrittenHtmlBody result;
    // The policy must come before the message's head content, because a policy in a meta element
    // does not cover what precedes it. The doctype keeps the browser out of quirks mode.
    result.html = QLatin1String("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                                "<meta http-equiv=\"Content-Security-Policy\" content=\"")
        + policy + QLatin1String("\">") + head + QLatin1String("</head>") + body + QLatin1String("</html>");
    result.remoteContentBlocked = rewriter.blocked;
    return result;
}

} // namespace corvane
