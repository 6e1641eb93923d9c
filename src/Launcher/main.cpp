/*
 * Hands the whole process to the agent and returns its status.
 */
#include "Launcher/QRV_LauncherAgent.h"

int main(int argc, char** argv) {
    return QRV_LauncherAgent::Main(argc, argv);
}
