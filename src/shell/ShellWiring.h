#pragma once

#include "shell/services/ShellServices.h"

#include <memory>

class AppDelegate;

// The program's composition root: what the shell makes, in which order, and
// who gets what. Main thread.

/// The services the application delegate and the start-up tasks use.
ShellServices shellServices();

/// The application delegate over `services`, with its start-up tasks, each
/// made with what it uses of them and of the launch state it shares with
/// the delegate.
std::shared_ptr<AppDelegate> makeAppDelegate(ShellServices services);

/// Installs what the libraries below ask of the shell, registers the
/// windows that are opened by name and the main menu, and makes the
/// application delegate over `shellServices`. Once, before the application runs.
std::shared_ptr<AppDelegate> wireApplication();
