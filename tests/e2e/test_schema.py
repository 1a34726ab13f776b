"""The definition file's JSON Schema accepts exactly the documents that the program reads."""

import json
import os
import unittest

import jsonschema

from qmtest import DEFINITION, REPO_ROOT, WorkspaceTestCase, base_env, run, workspace_manifest

SCHEMA_PATH = os.path.join(REPO_ROOT, "schema", "architecture-def.schema.json")

LAYER = {"name": "L", "description": "", "packages": ["a"]}
PACKAGE = {"name": "a", "dependencies": [], "focus": None, "description": ""}
DOMAIN = {"name": "D", "description": "", "dsl": "x, y", "domain_type": "Core", "packages": ["a"]}
RULE = {"from": "L", "to": "L"}
VIOLATION = {"from_package": "a", "from_layer": "L", "to_package": "b", "to_layer": "M"}


def document(**changes):
    doc = {
        "layers": [LAYER],
        "packages": [PACKAGE],
        "rules": [RULE],
        "planned_packages": [],
        "domains": [DOMAIN],
        "rule_violations": [VIOLATION],
    }
    doc.update(changes)
    return {k: v for k, v in doc.items() if v is not None}


def without(record, key):
    return {k: v for k, v in record.items() if k != key}


# (name, document, whether the program reads it)
CASES = [
    ("complete", document(), True),
    ("empty lists", document(layers=[], packages=[], rules=[], domains=[], rule_violations=[]), True),
    ("focus left out", document(packages=[without(PACKAGE, "focus")]), True),
    ("focus Technical", document(packages=[dict(PACKAGE, focus="Technical")]), True),
    ("focus Business", document(packages=[dict(PACKAGE, focus="Business")]), True),
    ("focus in other case", document(packages=[dict(PACKAGE, focus="technical")]), False),
    ("every domain type", document(domains=[dict(DOMAIN, domain_type=t) for t in ("Core", "Supporting", "Generic")]), True),
    ("unknown domain type", document(domains=[dict(DOMAIN, domain_type="Other")]), False),
    ("null domain type", document(domains=[dict(DOMAIN, domain_type=None)]), False),
    ("unknown keys anywhere", dict(document(packages=[dict(PACKAGE, responsibility=3)]), extra={"x": [1]}), True),
    ("rule_violations missing", without(document(), "rule_violations"), False),
    ("layer without description", document(layers=[without(LAYER, "description")]), False),
    ("null description", document(packages=[dict(PACKAGE, description=None)]), False),
    ("number as a name", document(rules=[{"from": 1, "to": "L"}]), False),
    ("null in a name list", document(layers=[dict(LAYER, packages=[None])]), False),
    ("layers not a list", document(layers={}), False),
    ("rule as an array", document(rules=[["L", "L"]]), True),
    ("rule array too short", document(rules=[["L"]]), False),
    ("rule array too long", document(rules=[["L", "L", "L"]]), False),
    ("package as an array with null focus", document(packages=[["a", [], None, ""]]), True),
    ("package array without focus", document(packages=[["a", [], ""]]), False),
    ("violation and domain as arrays", document(rule_violations=[["a", "L", "b", "M"]], domains=[["D", "", "", "Generic", []]]), True),
    ("the whole definition as an array", [[["L", "", []]], [], [], [], [], []], True),
    ("a string", "definition", False),
    ("an empty object", {}, False),
]


class SchemaTest(WorkspaceTestCase):
    def test_schema_is_valid_2020_12(self):
        with open(SCHEMA_PATH, encoding="utf-8") as f:
            schema = json.load(f)
        self.assertEqual(schema["$schema"], "https://json-schema.org/draft/2020-12/schema")
        jsonschema.Draft202012Validator.check_schema(schema)

    def test_schema_accepts_what_the_program_reads(self):
        with open(SCHEMA_PATH, encoding="utf-8") as f:
            validator = jsonschema.Draft202012Validator(json.load(f))
        ws = self.workspace({"Cargo.toml": workspace_manifest(members=[])})
        for name, doc, readable in CASES:
            with self.subTest(name):
                with open(os.path.join(ws, DEFINITION), "w", encoding="utf-8") as f:
                    json.dump(doc, f)
                status, _, err = run(["-d", ws, "validate"], env=base_env(DEV_MODE="1"))
                # The program is the reference: check the table against it first.
                self.assertEqual(status != 2, readable, err)
                self.assertEqual(validator.is_valid(doc), readable)


if __name__ == "__main__":
    unittest.main()
