#pragma once
// One HTML document parsed by gumbo, with its nesting bounded first (html_nesting_guard.h).
// Users link gumbo themselves (pkg-config module "gumbo").

#include <QString>

#include <gumbo.h>

#include <memory>

namespace corvane {

class HtmlDocument {
public:
    explicit HtmlDocument(const QString& html);

    /// The <html> element, or null when gumbo gave up.
    const GumboNode* root() const { return output_ ? output_->root : nullptr; }
    /// The <head> or <body> child of the root, or null.
    const GumboNode* child(GumboTag tag) const;

private:
    struct Deleter {
        void operator()(GumboOutput* output) const;
    };
    std::unique_ptr<GumboOutput, Deleter> output_;
};

} // namespace corvane
