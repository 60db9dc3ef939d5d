// Start-up and shut-down of the toolkit, called from main before any other
// layer starts and after every other layer has finished.
#pragma once

namespace toolkit {

// In this order: file dialogs start in the current directory; the format
// settings are read again from the user's locale; the currency format is
// set to 0 and the currency symbol to "" (currency formatting gives bare
// numbers); the folders are worked out from the default title without
// creating anything (initPaths(false)); the error list is created.
void startUp();

// Clears the folder texts and frees the error list.
void shutDown();

}  // namespace toolkit
