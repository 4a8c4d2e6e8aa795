// A fast Modbus RTU slave for the field benchmark: libmodbus's own server calls (modbus_receive and
// modbus_reply) on one end of the pseudo-terminal pair, slave 1, holding and input registers 0-65535
// holding their own address modulo 100, coils and discrete inputs alternating. It answers as fast as
// libmodbus can, so that a poll loop against it measures the master and not the slave.
//
//   bench_modbus_slave <device>     prints "READY" once the port is open, then answers until killed
//                                   (or until its parent ends)
#include <modbus/modbus.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <device>\n", argv[0]);
        return 2;
    }
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    modbus_t* pContext = modbus_new_rtu(argv[1], 115200, 'N', 8, 1);
    if (!pContext || modbus_set_slave(pContext, 1) != 0 || modbus_connect(pContext) != 0) {
        std::fprintf(stderr, "cannot open %s: %s\n", argv[1], modbus_strerror(errno));
        return 1;
    }
    modbus_mapping_t* pMap = modbus_mapping_new(65536, 65536, 65536, 65536);
    if (!pMap)
        return 1;
    for (int i = 0; i < 65536; ++i) {
        pMap->tab_registers[i] = pMap->tab_input_registers[i] = static_cast<uint16_t>(i % 100);
        pMap->tab_bits[i] = pMap->tab_input_bits[i] = static_cast<uint8_t>(i & 1);
    }
    std::printf("READY\n");
    std::fflush(stdout);
    uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
    for (;;) {
        const int n = modbus_receive(pContext, query);
        if (n > 0)
            modbus_reply(pContext, query, n, pMap);
        else if (n < 0 && (errno == EBADF || errno == EIO || errno == ECONNRESET))
            break; // the pair went away
        // A garbled or foreign frame is dropped; libmodbus resynchronises on the next request.
    }
    modbus_mapping_free(pMap);
    modbus_free(pContext);
    return 0;
}
