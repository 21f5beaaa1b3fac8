/*
 * Hands the command line to runGame, whose result becomes the exit status.
 */
#include "app/GameApp.h"

int main(int argc, char** argv) {
    return game::runGame(argc, argv);
}
