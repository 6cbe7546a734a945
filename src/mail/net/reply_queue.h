#pragma once
// The queue of complete replies a byte-fed parser has read and not yet handed out.

#include <deque>
#include <optional>
#include <utility>

namespace corvane {

template <class Reply>
class ReplyQueue {
public:
    void push(Reply reply) { m_replies.push_back(std::move(reply)); }
    std::optional<Reply> take()
    {
        if (m_replies.empty())
            return std::nullopt;
        Reply reply = std::move(m_replies.front());
        m_replies.pop_front();
        return reply;
    }
    void clear() { m_replies.clear(); }

private:
    std::deque<Reply> m_replies;
};

} // namespace corvane
