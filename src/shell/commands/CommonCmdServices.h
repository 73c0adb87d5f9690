#pragma once

#include "service/http/ZQHttpRequester.h"
#include "service/statistics/Mail.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Where page command 11 sends what leaves the process: HTTP requests,
// statistics mails, the file panel and the power assertion.
// The page-command fuzz target links its own definitions.

/// Sends the request through a new requester, over every way to its host.
void requestForPage(const plat::UrlRequest& request, ZQHttpRequester::ResponseHandler responseHandler);
/// Hands the mail to the shared statistics manager.
void markPageMail(std::shared_ptr<Mail> mail);

/// A call of the named function of the main window's page. Main thread.
using MainPageFunction = std::function<void(const std::string& name, const plat::Value& data)>;
/// Lets the user pick music files and folders; the songs found reach
/// `found` off the main thread, and a cancelled panel sends nothing.
void chooseSongFiles(std::int64_t startFolder, bool noNeedHash, std::function<void(const plat::Array&)> found);
/// Keeps the computer awake while music plays, or lets it sleep.
void preventIdleSleep(bool prevented);
