#pragma once

#include "service/http/ZQHttpRequester.h"
#include "service/statistics/Mail.h"

#include <memory>

// Where page command 11 sends what leaves the process: HTTP requests and
// statistics mails. The page-command fuzz target links its own definitions.

/// Sends the request through a new requester, over every way to its host.
void requestForPage(const plat::UrlRequest& request, ZQHttpRequester::ResponseHandler responseHandler);
/// Hands the mail to the shared statistics manager.
void markPageMail(std::shared_ptr<Mail> mail);
