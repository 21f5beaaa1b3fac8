// The browser build's entry: the game's identity handed to the browser driver.
#include "app/GameIdentity.h"
#include "web/BrowserDriver.h"

int main(int argc, char** argv) {
    return eng::startBrowser(game::identity(), argc, argv);
}
