/* A stand-in for the recovery plug-in: its recovery file answers the name it was built with (one build
   "checked", one "swapped"), so a test sees which of two libraries a program loaded. */
#include <stdlib.h>

#ifndef QRV_RECOVERY_NAME
#error "QRV_RECOVERY_NAME names the build"
#endif

struct RecoveryFile {
    int loaded;
};

void* M2RecoveryFile_initWithPin(const char* accessCode) {
    (void)accessCode;
    return calloc(1, sizeof(struct RecoveryFile));
}

int M2RecoveryFile_load(void* file) {
    ((struct RecoveryFile*)file)->loaded = 1;
    return 1;
}

const char* M2RecoveryFile_dslUsername(void* file) {
    (void)file;
    return QRV_RECOVERY_NAME;
}

const char* M2RecoveryFile_dslPassword(void* file) {
    (void)file;
    return "stand-in";
}

void M2RecoveryFile_release(void* file) {
    free(file);
}
