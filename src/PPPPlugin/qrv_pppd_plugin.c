/* The pppd plugin the privileged service loads into every pppd it starts for a modem connection. It tells
 * the application, through the report file named by the option "qrv-report", what pppd's own scripts
 * would otherwise have to: each phase, the IPv4 configuration when IPCP comes up and goes down, and the
 * exit status. One line a report ("phase 5", "ip-up ppp0 10.64.64.2 10.64.64.1 10.11.12.13 0.0.0.0",
 * "ip-down", "exit 16"); the privileged service makes the file anew for every pppd it starts, naming
 * that process in its first line, and the plugin only appends. Written only by root and readable by
 * everyone, since it holds no secret. */
/* pppd.h first: the other headers of pppd use what it declares. */
#include <pppd/pppd.h>

#include <pppd/fsm.h>
#include <pppd/ipcp.h>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

char pppd_version[] = VERSION;

static char* report_path = NULL;

static option_t qrv_options[] = {
    {.name = "qrv-report",
     .type = o_string,
     .addr = &report_path,
     .description = "File for the connection manager's reports",
     .flags = OPT_PRIV},
    {.name = NULL},
};

static void report(const char* format, ...) {
    char line[256];
    va_list args;
    int length, fd;
    if (report_path == NULL || report_path[0] != '/') return;
    va_start(args, format);
    length = vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (length < 0) return;
    if (length > (int)sizeof line - 2) length = (int)sizeof line - 2;
    line[length++] = '\n';
    /* No link is followed: the folder is root's, and a planted link must not redirect root's write. */
    /* Appended, never made anew: the first line, which names this pppd, is the service's. */
    fd = open(report_path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        error("qrv-report: cannot open %s: %m", report_path);
        return;
    }
    fchmod(fd, 0644);
    if (write(fd, line, (size_t)length) != length) error("qrv-report: cannot write %s: %m", report_path);
    close(fd);
}

static const char* address(u_int32_t network_order, char* buffer, size_t size) {
    struct in_addr in;
    in.s_addr = network_order;
    if (inet_ntop(AF_INET, &in, buffer, (socklen_t)size) == NULL) snprintf(buffer, size, "0.0.0.0");
    return buffer;
}

static void on_phase(void* context, int phase) {
    (void)context;
    report("phase %d", phase);
}

static void on_ip_up(void* context, int unused) {
    char local[INET_ADDRSTRLEN], remote[INET_ADDRSTRLEN], dns1[INET_ADDRSTRLEN], dns2[INET_ADDRSTRLEN];
    (void)context;
    (void)unused;
    report("ip-up %s %s %s %s %s", ifname, address(ipcp_gotoptions[0].ouraddr, local, sizeof local),
           address(ipcp_hisoptions[0].hisaddr, remote, sizeof remote),
           address(ipcp_gotoptions[0].dnsaddr[0], dns1, sizeof dns1),
           address(ipcp_gotoptions[0].dnsaddr[1], dns2, sizeof dns2));
}

static void on_ip_down(void* context, int unused) {
    (void)context;
    (void)unused;
    report("ip-down");
}

static void on_exit_notify(void* context, int status) {
    (void)context;
    report("exit %d", status);
}

void plugin_init(void) {
    add_options(qrv_options);
    add_notifier(&phasechange, on_phase, NULL);
    add_notifier(&ip_up_notifier, on_ip_up, NULL);
    add_notifier(&ip_down_notifier, on_ip_down, NULL);
    add_notifier(&exitnotify, on_exit_notify, NULL);
}
