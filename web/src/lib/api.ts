// The REST API lives on the loopback interface of the machine that runs the
// browser, at a fixed port, whatever address the page itself was loaded from.
export const API_BASE = 'http://127.0.0.1:5065/api';
