/*
 * Passes the process arguments to QRV_Starter_Main and its answer back as the exit status.
 */
#include "Starter/QRV_Starter.h"

int main(int argc, char** argv) {
    return QRV_Starter_Main(argc, argv);
}
