/*
 * Joins the page host and a fixed path into one address.
 */
#include "shell/web/StartPage.h"

#include "shell/web/TrustedPages.h"

std::string startPageAddress() { return std::string(kServicePageDomain) + "/index.html"; }
