#pragma once
// The errors of signing in; what() is the one line shown to the user.

#include "pod/pod_storage.h"

namespace corvane::pod {

/// Sign-in failed; what() is the text for the user.
class SignInError : public PodError {
public:
    using PodError::PodError;
};

/// The user closed or refused the browser sign-in, or the program cancelled it.
class SignInCancelled : public SignInError {
public:
    using SignInError::SignInError;
};

/// The stored session can no longer be used (its refresh was refused): sign in again.
class StoredSessionExpired : public SignInError {
public:
    using SignInError::SignInError;
};

} // namespace corvane::pod
