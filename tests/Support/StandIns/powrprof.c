/* A stand-in for the system's power-policy library, loaded in its place by test runs (this
 * powrprof.dll beside the program, preferred by Wine for that program's name: see
 * CPowerStandIn), since Wine answers no power plan and suspends nothing. It answers from environment variables:
 *   LIRABELLE_POWER_POLICY   "VideoTimeoutAc=3,IdleTimeoutAc=2,VideoTimeoutDc=..,IdleTimeoutDc=.."
 *                            (seconds; unset: GetCurrentPowerPolicies fails)
 *   LIRABELLE_SUSPEND_ERROR  an error code SetSuspendState fails with (unset: it succeeds)
 *   LIRABELLE_POWER_RECORD   a file to which every SetSuspendState call appends a line
 * CallNtPowerInformation, the library's other export the renderer uses, goes to ntdll. */
#include <windows.h>
#include <powrprof.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static BOOL ReadVariable(const char* name, char* value, DWORD size)
{
    DWORD length = GetEnvironmentVariableA(name, value, size);
    return length > 0 && length < size;
}

/* The number after "name=" in the list, or 0. */
static ULONG PolicyValue(const char* list, const char* name)
{
    size_t length = strlen(name);
    const char* at = list;
    while ((at = strstr(at, name)) != NULL) {
        if ((at == list || at[-1] == ',') && at[length] == '=')
            return strtoul(at + length + 1, NULL, 10);
        at += length;
    }
    return 0;
}

BOOLEAN WINAPI GetCurrentPowerPolicies(PGLOBAL_POWER_POLICY global, PPOWER_POLICY policy)
{
    char list[512];
    if (!ReadVariable("LIRABELLE_POWER_POLICY", list, sizeof(list))) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return FALSE;
    }
    if (global)
        memset(global, 0, sizeof(*global));
    memset(policy, 0, sizeof(*policy));
    policy->user.VideoTimeoutAc = PolicyValue(list, "VideoTimeoutAc");
    policy->user.IdleTimeoutAc = PolicyValue(list, "IdleTimeoutAc");
    policy->user.VideoTimeoutDc = PolicyValue(list, "VideoTimeoutDc");
    policy->user.IdleTimeoutDc = PolicyValue(list, "IdleTimeoutDc");
    policy->user.IdleAc.Action = PowerActionSleep;
    policy->user.IdleDc.Action = PowerActionSleep;
    return TRUE;
}

BOOLEAN WINAPI SetSuspendState(BOOLEAN hibernate, BOOLEAN force, BOOLEAN wakeEventsOff)
{
    char value[MAX_PATH];
    if (ReadVariable("LIRABELLE_POWER_RECORD", value, sizeof(value))) {
        FILE* record = fopen(value, "ab");
        if (record) {
            fprintf(record, "SetSuspendState %u %u %u\n", hibernate, force, wakeEventsOff);
            fclose(record);
        }
    }
    if (ReadVariable("LIRABELLE_SUSPEND_ERROR", value, sizeof(value))) {
        SetLastError(strtoul(value, NULL, 10));
        return FALSE;
    }
    return TRUE;
}
