// telnet-socket before 0.2.6 reads a caller's bytes wrongly when a chunk
// holds 0xFF: the command is parsed from the chunk's first byte instead of
// from the IAC, so the bytes before it are taken as commands (a 0xF4 among
// them ends the session as Interrupt Process) and IAC IAC is dropped instead
// of giving 0xFF. 0.2.6 mends that; the registry here has only 0.2.4, so the
// trial puts in an input parser that does what 0.2.6 describes: the data
// before each IAC goes out as data, IAC IAC is one 0xFF, commands are parsed
// where they start. Run in the board's directory; a newer module is left be.
const fs = require('fs');
const path = require.resolve('telnet-socket/lib/telnet_socket.js', { paths: [process.cwd()] });
const version = require(require.resolve('telnet-socket/package.json', { paths: [process.cwd()] })).version;
const [major, minor, patch] = version.split('.').map(Number);
if (major > 0 || minor > 2 || patch >= 6) {
    console.log(`telnet-socket ${version}: left as it is`);
    process.exit(0);
}
const text = fs.readFileSync(path, 'utf8');
const start = text.indexOf('    _data(data) {');
const end = text.indexOf('    _read() {');
if (start < 0 || end < start) {
    console.error(`telnet-socket ${version}: no _data() found in ${path}`);
    process.exit(1);
}
const mended = `    _data(data) {
        if (this.passthrough) {
            return this.push(data);
        }

        this.buffers.push(data);

        let iacIndex;
        while ((iacIndex = this.buffers.indexOf(this.IACBuffer)) >= 0) {
            if (iacIndex > 0) {
                this.push(this.buffers.splice(0, iacIndex).toBuffer());
            }
            if (this.buffers.length < 2) {
                return;     //  IAC and nothing yet after it
            }
            if (Commands.IAC === this.buffers.get(1)) {
                this.buffers.splice(0, 2);
                this.push(Buffer.from([ Commands.IAC ]));
                continue;
            }

            const command = (CommandFactory[this.buffers.get(1)] || unknownCommand)(this.buffers);
            if (!command) {
                return;     //  more data required
            }

            if (command.parsed instanceof Error) {
                this.emit('command error', command, command.parsed);
            } else {
                this.emit(command.name, command);   //  WILL, SB, ...
            }
        }

        if (this.buffers.length > 0) {
            this.push(this.buffers.splice(0).toBuffer());
        }
    }

`;
fs.writeFileSync(path, text.slice(0, start) + mended + text.slice(end));
console.log(`telnet-socket ${version}: input parser mended in ${path}`);
