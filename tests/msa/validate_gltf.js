// Runs the Khronos glTF Validator on each file named, resources beside it,
// and prints one line of JSON per file: its name and the report's issue
// counts and messages. Exits 1 when any file has an error or a warning.
'use strict';
const fs = require('fs');
const path = require('path');
const validator = require(process.env.GLTF_VALIDATOR || 'gltf-validator');

async function validate(file) {
    const bytes = new Uint8Array(fs.readFileSync(file));
    const report = await validator.validateBytes(bytes, {
        uri: path.basename(file),
        maxIssues: 0,
        externalResourceFunction: (uri) =>
            new Promise((resolve, reject) => {
                fs.readFile(path.join(path.dirname(file), decodeURIComponent(uri)), (err, data) =>
                    err ? reject(err.toString()) : resolve(new Uint8Array(data)));
            }),
    });
    const issues = report.issues;
    return {
        file,
        errors: issues.numErrors,
        warnings: issues.numWarnings,
        infos: issues.numInfos,
        hints: issues.numHints,
        messages: issues.messages.map((m) => `${m.severity} ${m.code} ${m.pointer || ''}: ${m.message}`),
    };
}

(async () => {
    let failed = false;
    for (const file of process.argv.slice(2)) {
        try {
            const summary = await validate(file);
            failed = failed || summary.errors > 0 || summary.warnings > 0;
            console.log(JSON.stringify(summary));
        } catch (error) {
            failed = true;
            console.log(JSON.stringify({file, failure: String(error)}));
        }
    }
    process.exit(failed ? 1 : 0);
})();
